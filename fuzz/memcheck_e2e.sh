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
# repo), MAXRNN_MEMCHECK_JOBS (build parallelism and the number of shards each e2e
# program is split into, run side by side; default 8).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${MAXRNN_MEMCHECK_BUILD:-$root/build-memcheck}
jobs=${MAXRNN_MEMCHECK_JOBS:-8}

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
every_case=WholeRun.EveryCaseMatchesItsExpectedFiles
for test in "${e2e_tests[@]}"; do
  if [ "$test" = e2e_test ]; then
    for folder in "$root"/tests/e2e/cases/*/; do
      throttle
      run_test "$test.$(basename "$folder")" MAXRNN_E2E_CASE="$(basename "$folder")" \
        "$build/tests/$test" --gtest_filter=$every_case &
    done
    throttle
    run_test "$test.rest" "$build/tests/$test" --gtest_filter=-$every_case &
  else
    for ((shard = 0; shard < jobs; shard++)); do
      throttle
      run_test "$test.shard$shard" GTEST_TOTAL_SHARDS=$jobs GTEST_SHARD_INDEX=$shard \
        "$build/tests/$test" &
    done
  fi
done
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
