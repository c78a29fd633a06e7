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
for test in "${e2e_tests[@]}"; do
  echo "== $test under memcheck, $jobs shards"
  pids=()
  for ((shard = 0; shard < jobs; shard++)); do
    MAXRNN_BIN=$wrapper MAXRNN_E2E=$root/tests/e2e GTEST_TOTAL_SHARDS=$jobs \
      GTEST_SHARD_INDEX=$shard "$build/tests/$test" --gtest_brief=1 \
      >"$logs/$test.shard$shard.out" 2>&1 &
    pids+=($!)
  done
  for ((shard = 0; shard < jobs; shard++)); do
    if ! wait "${pids[$shard]}"; then
      status=1
      cat "$logs/$test.shard$shard.out"
    fi
  done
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
