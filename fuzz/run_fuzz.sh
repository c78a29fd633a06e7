#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (the whole library instrumented, with
# AddressSanitizer and UndefinedBehaviorSanitizer) and runs each target for the
# given number of seconds (default 60) from its seed corpus in fuzz/corpus/.
#
#   fuzz/run_fuzz.sh [seconds]
#
# Any finding (a crash, a sanitizer report, a broken property, a leak, a timeout,
# running out of memory) ends the script with status 1 and names the saved input;
# copy it to fuzz/regress/<target>/ once the fault is fixed. Without clang the
# script says so and does nothing.
#
# Environment: MAXRNN_FUZZ_BUILD (build folder, default build-fuzz in the repo),
# MAXRNN_FUZZ_TARGETS (default "config dataset run"), MAXRNN_FUZZ_JOBS (build
# parallelism, default 8), MAXRNN_FUZZ_CORPUS (folder that keeps the grown corpora
# between runs, default <build>/corpus).
set -euo pipefail

seconds=${1:-60}
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${MAXRNN_FUZZ_BUILD:-$root/build-fuzz}
targets=${MAXRNN_FUZZ_TARGETS:-config dataset run}
jobs=${MAXRNN_FUZZ_JOBS:-8}
grown=${MAXRNN_FUZZ_CORPUS:-$build/corpus}

if ! command -v clang++ >/dev/null 2>&1; then
  echo "run_fuzz.sh: clang++ is not installed; the fuzz targets are not built"
  exit 0
fi

# Comparison tracing is left out: it doubles the cost of the geometry's floating
# point comparisons and guides nothing there.
flags="-O1 -g -fno-omit-frame-pointer -fsanitize=fuzzer-no-link,address,undefined"
flags="$flags -fno-sanitize-recover=all -fno-sanitize-coverage=trace-cmp"
mkdir -p "$build"
cmake -S "$root" -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=None \
  -DCMAKE_CXX_FLAGS="$flags" -DMAXRNN_FUZZ=ON -DMAXRNN_BUILD_TESTS=OFF \
  -DMAXRNN_BUILD_BENCH=OFF >"$build/configure.log" 2>&1 ||
  { cat "$build/configure.log"; exit 1; }
for target in $targets; do
  cmake --build "$build" -j"$jobs" --target "fuzz_$target"
done

# The targets run side by side, each on one core, and report in order afterwards.
fuzz_one() {
  local target=$1
  local findings=$build/findings/$target
  mkdir -p "$grown/$target" "$findings"
  # The grown corpus comes first: libFuzzer writes new inputs there, never into
  # the seeds kept in the repository.
  if UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$findings/" \
    "$grown/$target" "$root/fuzz/corpus/$target" >"$build/fuzz_$target.log" 2>&1; then
    echo 0 >"$build/fuzz_$target.status"
  else
    echo 1 >"$build/fuzz_$target.status"
  fi
}
for target in $targets; do
  fuzz_one "$target" &
done
wait

status=0
for target in $targets; do
  log=$build/fuzz_$target.log
  echo "== fuzz_$target: $seconds s"
  if [ "$(cat "$build/fuzz_$target.status")" = 0 ]; then
    # The last status line: executions, coverage (cov) and features (ft).
    grep -E '^#[0-9]+' "$log" | tail -n 1 || true
    grep -E 'stat::(number_of_executed_units|average_exec_per_sec|peak_rss_mb)' "$log" || true
  else
    status=1
    tail -n 60 "$log"
    echo "run_fuzz.sh: fuzz_$target found a fault; the input is in $build/findings/$target/"
    ls -1 "$build/findings/$target"
  fi
done
exit $status
