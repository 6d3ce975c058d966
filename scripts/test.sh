#!/usr/bin/env bash
# Builds the kit and runs every test stage, in this order:
#   host      the host build under CTest
#   large     files over 4 GiB: one gzip member both ways, and mkdist's sizes
#             (about two minutes)
#   host32    the host build and every test again as 32-bit programs (i686,
#             the product's word size), the files over 4 GiB included
#   sanitize  the same tests under AddressSanitizer and UndefinedBehaviorSanitizer
#   fuzz      a short run of every fuzz target (FUZZ_SECONDS in all, default 60)
#   tsan      the thread tests under ThreadSanitizer
#   windows   the cross builds, their inspection and the Wine runs
# Usage: scripts/test.sh [STAGE...]   (no stage: all of them)
# JOBS sets the build and test parallelism of every stage (default: the
# number of cores).
set -euo pipefail
cd "$(dirname "$0")/.."
export JOBS=${JOBS:-$(nproc)}
all=(host large host32 sanitize fuzz tsan windows)

stage_host() {
  cmake -S . -B build -DKOVRA_TESTS=ON >/dev/null
  cmake --build build -j"$JOBS"
  ctest --test-dir build --output-on-failure -j"$JOBS"
}
# The files over 4 GiB, with the test programs of build folder $1.
large_files() {
  cmake --build "$1" -j"$JOBS" --target engine_big_member tools_mkdist_test
  "$1"/tests/engine/engine_big_member
  "$1"/tests/tools/tools_mkdist_test --gtest_also_run_disabled_tests --gtest_filter='*SizesPast4GiB*'
}
stage_large() {
  cmake -S . -B build -DKOVRA_TESTS=ON >/dev/null
  large_files build
}
stage_host32() {
  cmake -S . -B build-host32 -DKOVRA_TESTS=ON \
    -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-i686-linux.cmake >/dev/null
  cmake --build build-host32 -j"$JOBS"
  ctest --test-dir build-host32 --output-on-failure -j"$JOBS"
  large_files build-host32
}
stage_sanitize() { scripts/sanitize.sh; }
stage_fuzz() { scripts/fuzz.sh "${FUZZ_SECONDS:-60}"; }
stage_tsan() { scripts/tsan.sh; }
stage_windows() { scripts/windows.sh; }

stages=("$@")
[ ${#stages[@]} -gt 0 ] || stages=("${all[@]}")
for s in "${stages[@]}"; do
  if ! declare -F "stage_$s" >/dev/null; then
    echo "test.sh: no stage '$s' (stages: ${all[*]})" >&2
    exit 2
  fi
done

scripts/deps.sh
for s in "${stages[@]}"; do
  echo "== stage $s"
  "stage_$s"
done
