#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer and
# runs the whole test suite, then each fuzz target briefly under libFuzzer
# (FUZZ_SECONDS each, default 5; 0 skips them).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --if-missing
jobs="${CALVORA_JOBS:-$(nproc)}"  # parallel build and test jobs
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DCALVORA_SANITIZE=ON -DCALVORA_BUILD_TESTS=ON
cmake --build build-test -j"$jobs"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
(cd build-test && ctest --output-on-failure -j"$jobs")
fuzz_seconds="${FUZZ_SECONDS:-5}"
if [ "$fuzz_seconds" != 0 ]; then
  scripts/fuzz.sh "$fuzz_seconds"
fi
