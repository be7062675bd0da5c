#!/usr/bin/env bash
# Fuzzing, bounded: runs each libFuzzer harness of a fuzzing build for about a minute (all at once on two cores),
# over a copy of its seeds in tests/fuzz-corpus/. Each harness's log is BUILD/NAME.log; a finding fails the run,
# shows the logs' ends on standard error and leaves its input in BUILD/ (BUILD/NAME-crash-...).
#
#   bash tools/fuzz.sh [BUILD]     # BUILD: a build configured with -DDRAVIK_BUILD_FUZZ=ON (default build/fuzz)
#
# Environment: DRAVIK_FUZZ_SECONDS (each harness's time, default 60).
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/steps.sh

build=${1:-build/fuzz}
fuzz_seconds=${DRAVIK_FUZZ_SECONDS:-60}
# NAME:SEEDS: the harness BUILD/fuzz/NAME_fuzzer and its seeds in tests/fuzz-corpus/SEEDS.
harnesses=(vkp_parser:vkp open_command:open pattern:pattern)

for harness in "${harnesses[@]}"; do
    name=${harness%%:*}
    [ -x "$build/fuzz/${name}_fuzzer" ] ||
        dravik_fail "fuzz: $build/fuzz/${name}_fuzzer is not built (a build with -DDRAVIK_BUILD_FUZZ=ON makes it)"
done

fuzz_corpus=$(mktemp -d)
trap 'rm -rf "$fuzz_corpus"' EXIT
pids=()
for harness in "${harnesses[@]}"; do
    name=${harness%%:*}
    seeds=${harness#*:}
    mkdir -p "$fuzz_corpus/$seeds"
    cp tests/fuzz-corpus/"$seeds"/* "$fuzz_corpus/$seeds/"
    "$build"/fuzz/${name}_fuzzer -max_total_time="$fuzz_seconds" -max_len=4096 -print_final_stats=1 \
        -artifact_prefix="$build"/${name}- "$fuzz_corpus/$seeds" >"$build"/${name}.log 2>&1 &
    pids+=($!)
done
fuzz_failed=0
for pid in "${pids[@]}"; do
    wait "$pid" || fuzz_failed=1
done
for harness in "${harnesses[@]}"; do
    name=${harness%%:*}
    echo "fuzz: $name: $(grep -E '^Done [0-9]+ runs' "$build"/$name.log || echo 'did not finish')"
done
if [ "$fuzz_failed" -ne 0 ]; then
    tail -n 40 "$build"/*.log >&2
    dravik_fail "fuzz: a harness found a fault or did not run (its log above); an input that fails is in $build/"
fi
