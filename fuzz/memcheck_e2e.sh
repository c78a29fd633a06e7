#!/usr/bin/env bash
# Runs the end-to-end suite (every tests/e2e/*_test.cpp program) with the real
# program under valgrind's memcheck: no invalid read or write, no use of an
# uninitialised value, no leak (definite, indirect or possible) in any case, the
# bad-input cases included. Ends with status 1 and prints valgrind's reports when
# a case fails or valgrind reports anything.
#
#   fuzz/memcheck_e2e.sh
#
# Environment: MAXRNN_MEMCHECK_BUILD (build folder, default build-memcheck in the
# repo), MAXRNN_MEMCHECK_JOBS (build parallelism and the test processes run side by
# side; default 8), MAXRNN_MEMCHECK_COSTS (CTest's record of test times, which
# orders the processes; default that of build/release, where present).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${MAXRNN_MEMCHECK_BUILD:-$root/build-memcheck}
jobs=${MAXRNN_MEMCHECK_JOBS:-8}
costs=${MAXRNN_MEMCHECK_COSTS:-$root/build/release/Testing/Temporary/CTestCostData.txt}

if ! command -v valgrind >/dev/null 2>&1; then
  echo "memcheck_e2e.sh: valgrind is not installed" >&2
  exit 1
fi

# Optimised as released, with debug information for the reports.
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMAXRNN_BUILD_BENCH=OFF \
  >/dev/null
e2e_tests=()
for source in "$root"/tests/e2e/*_test.cpp; do
  e2e_tests+=("$(basename "$source" .cpp)")
done
cmake --build "$build" -j"$jobs" --target maxrnn "${e2e_tests[@]}"

logs=$build/memcheck-logs
rm -rf "$logs"
mkdir -p "$logs"
# The e2e programs run MAXRNN_BIN in a fresh folder and compare its streams, so
# valgrind writes its reports to files outside that folder, one per process.
wrapper=$build/maxrnn-memcheck
cat >"$wrapper" <<EOF
#!/bin/sh
exec valgrind --quiet --error-exitcode=99 --leak-check=full \\
  --show-leak-kinds=definite,indirect,possible --errors-for-leak-kinds=definite,indirect,possible \\
  --track-origins=yes --log-file="$logs/%p.log" "$build/src/maxrnn" "\$@"
EOF
chmod +x "$wrapper"

status=0
# The whole-run harness loops over its case folders in one test; each folder runs
# on its own (MAXRNN_E2E_CASE), side by side, so the slowest case sets the pace.
# Every test process leaves its output and its exit status in the log folder.
run_test() {
  local name=$1
  shift
  if env MAXRNN_BIN="$wrapper" MAXRNN_E2E="$root/tests/e2e" "$@" --gtest_brief=1 \
    >"$logs/$name.out" 2>&1; then
    echo 0 >"$logs/$name.status"
  else
    echo 1 >"$logs/$name.status"
  fi
}
throttle() {
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do sleep 0.2; done
}
# Every test runs in a process of its own, the slowest first (by CTest's times of
# the release suite; unknown ones last), so that the few slow ones start at once on
# many cores and on two the rest fill in beside them: shards of whole programs put
# the apriori thread cases, each a few minutes under memcheck, in one shard there.
# The whole-run harness loops over its case folders in one test; each folder runs
# on its own (MAXRNN_E2E_CASE), among the unknown.
every_case=WholeRun.EveryCaseMatchesItsExpectedFiles
plan=$build/memcheck-plan.txt
: >"$plan"
for test in "${e2e_tests[@]}"; do
  if [ "$test" = e2e_test ]; then
    for folder in "$root"/tests/e2e/cases/*/; do
      echo "0 $test $every_case $(basename "$folder")" >>"$plan"
    done
    echo "0 $test -$every_case -" >>"$plan"
  else
    # The record's lines: a test's name first, its last time last; "---" ends them.
    "$build/tests/$test" --gtest_list_tests |
      awk -v program="$test" -v costs="$costs" '
        BEGIN {
          while ((getline line < costs) > 0 && line !~ /^---/) {
            n = split(line, field, " ")
            cost[field[1]] = field[n]
          }
        }
        /^[^ ]/ { suite = $1; next }
        { name = suite $1; print (name in cost ? cost[name] : 0), program, name, "-" }' >>"$plan"
  fi
done
while read -r _ test filter folder; do
  throttle
  if [ "$folder" = - ]; then label=$test.$filter; else label=$test.$folder; fi
  label=${label//\//_}
  if [ "$folder" = - ]; then
    run_test "$label" "$build/tests/$test" "--gtest_filter=$filter" &
  else
    run_test "$label" MAXRNN_E2E_CASE="$folder" "$build/tests/$test" "--gtest_filter=$filter" &
  fi
done < <(sort -s -k1,1gr "$plan")
wait
echo "== $(find "$logs" -name '*.status' | wc -l) test processes under memcheck, $jobs at a time"
for result in "$logs"/*.status; do
  if [ "$(cat "$result")" != 0 ]; then
    status=1
    cat "${result%.status}.out"
  fi
done

runs=$(find "$logs" -name '*.log' | wc -l)
reports=$(find "$logs" -name '*.log' -size +0)
if [ -n "$reports" ]; then
  status=1
  for report in $reports; do
    echo "---- $report"
    cat "$report"
  done
fi
if [ "$runs" -eq 0 ]; then
  echo "memcheck_e2e.sh: no run of the program went through valgrind" >&2
  status=1
fi
echo "memcheck_e2e.sh: $runs runs of the program, $(echo "$reports" | grep -c . || true) with reports"
exit $status
