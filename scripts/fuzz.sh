#!/usr/bin/env bash
# Fuzzes the byte and file readers (runlengthseg, fieldsplit, binaryexpand,
# tileread, medtaglookup, and the host's .npy reader npy): builds each fuzz target with clang's libFuzzer,
# AddressSanitizer and UndefinedBehaviorSanitizer into build-fuzz/, and runs
# each for SECONDS from its seed corpus (tests/fuzz/corpus/<target>).
#   scripts/fuzz.sh [SECONDS] [TARGET...]      default: 60 seconds, every target
# New inputs go to build-fuzz/corpus/<target>, crashes and mismatches to
# build-fuzz/artifacts/, each run's log to build-fuzz/logs/<target>.log.
# CALVORA_JOBS sets the build's parallel jobs (default: the cores).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
[ "$#" -gt 0 ] && shift
targets=("$@")
[ "${#targets[@]}" -eq 0 ] && targets=(runlengthseg fieldsplit binaryexpand tileread medtaglookup npy)

scripts/install-deps.sh --if-missing
mkdir -p build-fuzz
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DCALVORA_SANITIZE=ON -DCALVORA_FUZZ=ON > build-fuzz/configure.log 2>&1 ||
  { cat build-fuzz/configure.log; exit 1; }
cmake --build build-fuzz -j"${CALVORA_JOBS:-$(nproc)}" --target "${targets[@]/#/fuzz_}"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
mkdir -p build-fuzz/artifacts build-fuzz/logs
passed=0
failed=0
for t in "${targets[@]}"; do
  mkdir -p "build-fuzz/corpus/$t"
  log="build-fuzz/logs/$t.log"
  if build-fuzz/fuzz/fuzz_"$t" -max_total_time="$seconds" -timeout=20 -print_final_stats=1 \
       -artifact_prefix="build-fuzz/artifacts/$t-" "build-fuzz/corpus/$t" "tests/fuzz/corpus/$t" > "$log" 2>&1; then
    echo "fuzz_$t: $(grep -E '^stat::number_of_executed_units' "$log" | awk '{print $2}') inputs in ${seconds} s, no failure"
    passed=$((passed + 1))
  else
    echo "fuzz_$t: FAILED (log $log):"
    tail -n 40 "$log"
    failed=$((failed + 1))
  fi
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
