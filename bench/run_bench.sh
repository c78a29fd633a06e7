#!/usr/bin/env bash
# Whole-run benchmark: uniform data of growing size, |P| = |O| / 10, each method
# run once per size. Prints per-step processor times (user + system seconds, from
# "time.txt"), the examined rows and computed pairs (from "debug.txt"), the peak
# resident memory and the wall time (from /usr/bin/time -v).
#
#   bench/run_bench.sh [-m METHODS] [-s SIZES] [-b BUILD_DIR] [-w WORK_DIR] [-r SEED]
#
#   -m  comma-separated method codes (default 2,1)
#   -s  comma-separated object counts (default 10000,100000,1000000)
#   -b  build directory, configured Release if new (default build/bench)
#   -w  where the data and the run folders go (default BUILD_DIR/runs)
#   -r  seed of the data (default 1)
#
# The data of one size and seed are made once and reused by every method.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
methods=2,1
sizes=10000,100000,1000000
build="$repo/build/bench"
work=""
seed=1
while getopts "m:s:b:w:r:h" opt; do
  case $opt in
    m) methods=$OPTARG ;;
    s) sizes=$OPTARG ;;
    b) build=$OPTARG ;;
    w) work=$OPTARG ;;
    r) seed=$OPTARG ;;
    *) sed -n '2,15p' "$0" | sed 's/^# \{0,1\}//'; exit 2 ;;
  esac
done
work=${work:-$build/runs}

if [[ ! -x /usr/bin/time ]]; then
  echo "run_bench.sh: /usr/bin/time is needed for the peak memory (apt-get install time)" >&2
  exit 1
fi

mkdir -p "$work"
log="$work/build.log"
if [[ ! -f "$build/CMakeCache.txt" ]]; then
  cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release >"$log" 2>&1 || { cat "$log" >&2; exit 1; }
fi
cmake --build "$build" -j 8 --target maxrnn >"$log" 2>&1 || { cat "$log" >&2; exit 1; }
program="$build/src/maxrnn"
# The generator is a target only where the benchmark library was found.
generator="$build/bench/gen_uniform"
if ! cmake --build "$build" -j 8 --target gen_uniform >>"$log" 2>&1; then
  generator="$work/gen_uniform"
  c++ -O2 -std=c++20 "$repo/bench/gen_uniform.cpp" -o "$generator"
fi

# Sum of user and system seconds on line $2 of time.txt $1.
step_seconds() {
  awk -v line="$2" 'NR == line { printf "%.2f", $1 + $2 }' "$1"
}

printf "%-6s %9s %8s %7s %7s %7s %7s %7s %7s %7s %8s %9s %11s %8s %8s\n" \
  method objects sites step1 step2 step3 step4 step5 step6 step7 total rows pairs peakMB wall
IFS=, read -ra size_list <<<"$sizes"
IFS=, read -ra method_list <<<"$methods"
for objects in "${size_list[@]}"; do
  sites=$((objects / 10))
  (( sites >= 1 )) || sites=1
  data="$work/data-$objects-$seed"
  if [[ ! -f "$data/conf.txt" ]]; then
    mkdir -p "$data"
    "$generator" "$data" "$objects" "$sites" "seed=$seed"
  fi
  for method in "${method_list[@]}"; do
    run="$work/run-$objects-$seed-m$method"
    rm -rf "$run"
    mkdir -p "$run"
    ln -s "$data/objects.txt" "$run/objects.txt"
    ln -s "$data/sites.txt" "$run/sites.txt"
    # Line 7 of conf.txt is the method code.
    awk -v code="$method" 'NR == 7 { print code; next } { print }' "$data/conf.txt" >"$run/conf.txt"
    if ! (cd "$run" && /usr/bin/time -v "$program" >stdout.txt 2>time-v.txt); then
      echo "method $method, $objects objects: the run failed; see $run" >&2
      continue
    fi
    peak_kb=$(awk -F: '/Maximum resident set size/ { gsub(/ /, "", $2); print $2 }' "$run/time-v.txt")
    wall=$(awk '/Elapsed \(wall clock\)/ { print $NF }' "$run/time-v.txt")
    printf "%-6s %9s %8s" "$method" "$objects" "$sites"
    for line in 1 2 3 4 5 6 7; do printf " %7s" "$(step_seconds "$run/time.txt" "$line")"; done
    printf " %8s %9s %11s %8s %8s\n" "$(step_seconds "$run/time.txt" 9)" \
      "$(sed -n 5p "$run/debug.txt")" "$(sed -n 6p "$run/debug.txt")" \
      "$((peak_kb / 1024))" "$wall"
  done
done
