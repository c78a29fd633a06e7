#!/usr/bin/env bash
# maxrnn-report against the program on the same uniform data (default a million
# objects and 20,000 sites, method 2): the wall seconds, processor seconds and peak
# memory of maxrnn, of the report with no file written, and of the report writing
# every output (GIS layers as GeoPackage and GeoJSON, the SVG picture, the map
# page). For the report it also prints the run's own elapsed seconds (its "Time:"
# line) and what the report spends beyond it: the witnesses, the outputs, and the
# planner's strict best place as far as it outlasts the run it works beside (the
# run's own seconds grow by what the two share of the cores). The ratio is the
# report's wall over the program's.
#
#   bench/report_bench.sh [-o OBJECTS] [-p SITES] [-r RUNS] [-b BUILD_DIR] [-w WORK_DIR]
#
#   -o  object count (default 1000000)
#   -p  site count (default 20000)
#   -r  runs of each command; the median wall is printed (default 3)
#   -b  build directory with src/maxrnn and tools/maxrnn-report (default build/release)
#   -w  where the data and the outputs go (default BUILD_DIR/report-bench)
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
objects=1000000
sites=20000
runs=3
build="$repo/build/release"
work=""
while getopts "o:p:r:b:w:h" opt; do
  case $opt in
    o) objects=$OPTARG ;;
    p) sites=$OPTARG ;;
    r) runs=$OPTARG ;;
    b) build=$OPTARG ;;
    w) work=$OPTARG ;;
    *) sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; exit 2 ;;
  esac
done
program="$build/src/maxrnn"
report="$build/tools/maxrnn-report"
for tool in "$program" "$report"; do
  [[ -x $tool ]] || { echo "report_bench.sh: build $tool first (make build)" >&2; exit 1; }
done
[[ -x /usr/bin/time ]] || { echo "report_bench.sh: /usr/bin/time is needed (apt-get install time)" >&2; exit 1; }
work=${work:-$build/report-bench}
mkdir -p "$work"
work=$(cd "$work" && pwd)

data="$work/data-$objects-$sites"
if [[ ! -f $data/conf.txt ]]; then
  generator="$build/bench/gen_uniform"
  if [[ ! -x $generator ]]; then
    generator="$work/gen_uniform"
    c++ -O2 -std=c++20 "$repo/bench/gen_uniform.cpp" -o "$generator"
  fi
  mkdir -p "$data"
  "$generator" "$data" "$objects" "$sites" seed=1
fi

# Runs "$@" in folder $1 $runs times; prints the median wall, its processor
# seconds, the largest peak MB and, for the report, the run's elapsed seconds.
measure() {
  local folder=$1
  shift
  rm -rf "$folder"
  mkdir -p "$folder"
  local i
  for ((i = 0; i < runs; i++)); do
    (cd "$folder" && /usr/bin/time -f '%e %U %S %M' -o "time-$i.txt" "$@" >"stdout-$i.txt" 2>/dev/null)
    awk '{ print $1, $2 + $3, $4 }' "$folder/time-$i.txt" >>"$folder/figures.txt"
    sed -n 's/^Time: .*, \([0-9.]*\) s elapsed.*/\1/p' "$folder/stdout-$i.txt" >>"$folder/run.txt"
  done
  local run_elapsed
  run_elapsed=$(sort -n "$folder/run.txt" | awk '{ v[NR] = $1 } END { print NR ? v[int((NR + 1) / 2)] : "" }')
  sort -n "$folder/figures.txt" | awk -v run="$run_elapsed" '
    { wall[NR] = $1; cpu[NR] = $2; if ($3 > peak) peak = $3 }
    END {
      m = int((NR + 1) / 2)
      printf "%8.2f %8.2f %8d", wall[m], cpu[m], peak / 1024
      if (run != "") printf " %8.2f %8.2f", run, wall[m] - run; else printf " %8s %8s", "-", "-"
    }'
}

printf "%-16s %9s %7s %8s %8s %8s %8s %8s %7s\n" command objects sites wall cpu peakMB run beyond ratio
program_figures=$(measure "$work/program" sh -c "cp '$data/conf.txt' . && ln -sf '$data/objects.txt' '$data/sites.txt' . && exec '$program'")
program_wall=$(awk '{ print $1 }' <<<"$program_figures")
printf "%-16s %9s %7s %s %7s\n" maxrnn "$objects" "$sites" "$program_figures" 1.00
ratio() { awk -v a="$1" -v b="$program_wall" 'BEGIN { printf "%.2f", a / b }'; }
plain=$(measure "$work/report" "$report" --conf "$data/conf.txt")
printf "%-16s %9s %7s %s %7s\n" maxrnn-report "$objects" "$sites" "$plain" "$(ratio "$(awk '{ print $1 }' <<<"$plain")")"
every=$(measure "$work/report-outputs" "$report" --conf "$data/conf.txt" --out r.gpkg --geojson r.geojson \
  --svg r.svg --html r.html)
printf "%-16s %9s %7s %s %7s\n" "report, outputs" "$objects" "$sites" "$every" "$(ratio "$(awk '{ print $1 }' <<<"$every")")"
