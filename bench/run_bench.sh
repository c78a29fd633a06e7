#!/usr/bin/env bash
# Whole-run benchmark: uniform data of growing size, |P| = |O| / 10, each method
# run once per size. Prints per-step processor times (user + system seconds, from
# "time.txt"), the examined rows and computed pairs (from "debug.txt"), the peak
# resident memory and the wall time (from /usr/bin/time -v).
#
#   bench/run_bench.sh [-d] [-m METHODS] [-s SIZES] [-b BUILD_DIR] [-w WORK_DIR] [-r SEED]
#                      [-t THREADS] [-o]
#
#   -d  the degenerate cases instead of the uniform sizes (see below)
#   -m  comma-separated method codes (default 2,1; 5 with -d)
#   -s  comma-separated object counts (default 10000,100000,1000000)
#   -b  build directory, configured Release if new (default build/bench)
#   -w  where the data and the run folders go (default BUILD_DIR/runs)
#   -r  seed of the data (default 1)
#   -t  the runs' thread count, as MAXRNN_THREADS (default: every core)
#   -o  the runs' standard output to /dev/null instead of stdout.txt: method 5 on a
#       million objects prints 3.6 GB of progress lines, and a file's writes take
#       seconds of the run's thread
#
# The data of one size and seed are made once and reused by every method.
# MAXRNN_THREADS passes to the program: MAXRNN_THREADS=1 bench/run_bench.sh -m 2
# -s 100000,1000000 gives the one-thread times and their growth; -s 10000000 -m 2
# the ten-million case (R_C's construction alone: bench/rtree_bench --build-only).
#
# The degenerate cases have 400 sites over [0, 1000)^2, k 3, L 10, m 1, M 2 and
# reinsert_p 1: "overlap", 4,000 objects in [0, 0.001)^2, so that every circle
# overlaps every other (near the origin, where single precision still tells the
# objects apart); "coincident", 500 objects at the origin, one distinct set for
# L to exceed. They are apart from the default list: overlap alone takes
# minutes of processor time.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
methods=""
sizes=10000,100000,1000000
degenerate=0
build="$repo/build/bench"
work=""
seed=1
threads=""
discard=0
while getopts "dm:s:b:w:r:t:oh" opt; do
  case $opt in
    d) degenerate=1 ;;
    m) methods=$OPTARG ;;
    s) sizes=$OPTARG ;;
    b) build=$OPTARG ;;
    w) work=$OPTARG ;;
    r) seed=$OPTARG ;;
    t) threads=$OPTARG ;;
    o) discard=1 ;;
    *) sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; exit 2 ;;
  esac
done
# The runs change directory: relative folders are made absolute first.
mkdir -p "$build"
build=$(cd "$build" && pwd)
work=${work:-$build/runs}
mkdir -p "$work"
work=$(cd "$work" && pwd)
if [[ -n $threads ]]; then export MAXRNN_THREADS=$threads; fi
if [[ -z $methods ]]; then
  if ((degenerate)); then methods=5; else methods=2,1; fi
fi

if [[ ! -x /usr/bin/time ]]; then
  echo "run_bench.sh: /usr/bin/time is needed for the peak memory (apt-get install time)" >&2
  exit 1
fi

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

# Runs each method on the data folder $2 (made by "$generator $2 ${@:3}" if new)
# and prints a row labelled $1.
run_case() {
  local label=$1 data=$2
  shift 2
  if [[ ! -f "$data/conf.txt" ]]; then
    mkdir -p "$data"
    "$generator" "$data" "$@"
  fi
  local objects sites method run peak_kb wall line
  objects=$(sed -n 1p "$data/conf.txt")
  sites=$(sed -n 2p "$data/conf.txt")
  for method in "${method_list[@]}"; do
    run="$work/run-${data##*/data-}-m$method"
    rm -rf "$run"
    mkdir -p "$run"
    ln -s "$data/objects.txt" "$run/objects.txt"
    ln -s "$data/sites.txt" "$run/sites.txt"
    # Line 7 of conf.txt is the method code.
    awk -v code="$method" 'NR == 7 { print code; next } { print }' "$data/conf.txt" >"$run/conf.txt"
    local out="$run/stdout.txt"
    ((discard)) && out=/dev/null
    if ! (cd "$run" && /usr/bin/time -v "$program" >"$out" 2>time-v.txt); then
      echo "$label, method $method, $objects objects: the run failed; see $run" >&2
      continue
    fi
    peak_kb=$(awk -F: '/Maximum resident set size/ { gsub(/ /, "", $2); print $2 }' "$run/time-v.txt")
    wall=$(awk '/Elapsed \(wall clock\)/ { print $NF }' "$run/time-v.txt")
    printf "%-10s %-6s %9s %8s" "$label" "$method" "$objects" "$sites"
    for line in 1 2 3 4 5 6 7; do printf " %7s" "$(step_seconds "$run/time.txt" "$line")"; done
    printf " %8s %9s %11s %8s %8s\n" "$(step_seconds "$run/time.txt" 9)" \
      "$(sed -n 5p "$run/debug.txt")" "$(sed -n 6p "$run/debug.txt")" \
      "$((peak_kb / 1024))" "$wall"
  done
}

printf "%-10s %-6s %9s %8s %7s %7s %7s %7s %7s %7s %7s %8s %9s %11s %8s %8s\n" \
  data method objects sites step1 step2 step3 step4 step5 step6 step7 total rows pairs peakMB wall
IFS=, read -ra method_list <<<"$methods"
if ((degenerate)); then
  shared=(400 "seed=$seed" range=1000 decimals=7 k=3 L=10 m=1 M=2 reinsert_p=1)
  run_case overlap "$work/data-overlap-$seed" 4000 "${shared[@]}" object_side=10000
  run_case coincident "$work/data-coincident-$seed" 500 "${shared[@]}" object_side=1
  exit 0
fi
IFS=, read -ra size_list <<<"$sizes"
for objects in "${size_list[@]}"; do
  sites=$((objects / 10))
  (( sites >= 1 )) || sites=1
  run_case uniform "$work/data-$objects-$seed" "$objects" "$sites" "seed=$seed"
done
