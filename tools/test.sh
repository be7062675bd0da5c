#!/usr/bin/env bash
# Sets up what is missing, checks the formatting, builds Dravik twice (optimised, and with AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs every test in both builds.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/setup.sh

jobs=$(nproc 2>/dev/null || echo 2)

echo "test: formatting (clang-format --dry-run)"
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror

cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release
cmake --build build/release -j "$jobs"
ctest --test-dir build/release --output-on-failure -j "$jobs"

cmake -S . -B build/asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDRAVIK_SANITIZE=ON -DDRAVIK_BUILD_BENCH=OFF
cmake --build build/asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build/asan --output-on-failure -j "$jobs"

# Fuzzing, bounded: each harness for about a minute (both at once on two cores), over a copy of its seeds; a
# finding fails the run and leaves its input in build/fuzz/.
cmake -S . -B build/fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDRAVIK_BUILD_FUZZ=ON \
  -DDRAVIK_BUILD_GUI=OFF -DDRAVIK_BUILD_BENCH=OFF
cmake --build build/fuzz -j "$jobs"
ctest --test-dir build/fuzz --output-on-failure
fuzz_seconds=${DRAVIK_FUZZ_SECONDS:-60}
fuzz_corpus=$(mktemp -d)
trap 'rm -rf "$fuzz_corpus"' EXIT
pids=()
for harness in vkp_parser:vkp open_command:open; do
  name=${harness%%:*}
  seeds=${harness#*:}
  mkdir -p "$fuzz_corpus/$seeds"
  cp tests/fuzz-corpus/"$seeds"/* "$fuzz_corpus/$seeds/"
  build/fuzz/fuzz/${name}_fuzzer -max_total_time="$fuzz_seconds" -max_len=4096 -print_final_stats=1 \
    -artifact_prefix=build/fuzz/${name}- "$fuzz_corpus/$seeds" >build/fuzz/${name}.log 2>&1 &
  pids+=($!)
done
fuzz_failed=0
for pid in "${pids[@]}"; do
  wait "$pid" || fuzz_failed=1
done
for name in vkp_parser open_command; do
  echo "fuzz: $name: $(grep -E '^Done [0-9]+ runs' build/fuzz/$name.log || echo 'did not finish')"
done
if [ "$fuzz_failed" -ne 0 ]; then
  tail -n 40 build/fuzz/*.log
  echo "fuzz: a harness found a fault; its input is in build/fuzz/" >&2
  exit 1
fi
