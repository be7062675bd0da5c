#!/usr/bin/env bash
# Sets up what is missing, checks the formatting, builds Dravik and runs every test: the optimised Linux build,
# the Windows builds under Wine (tools/windows/test.sh: the 64-bit one everywhere, the 32-bit one where the host
# runs 32-bit programs), the build with AddressSanitizer and UndefinedBehaviorSanitizer, a bounded fuzzing run
# (tools/fuzz.sh), and the packages (tools/package.sh, then tools/check-packages.sh: lintian on the .deb, its
# contents, an install and removal where no dravik is installed yet, the two zips). Every step that fails says
# which it is and why on standard error.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/steps.sh

bash tools/setup.sh

jobs=$(nproc 2>/dev/null || echo 2)
started=$SECONDS

echo "test: formatting (clang-format --dry-run)"
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror ||
    dravik_fail "test: formatting: the files above differ from .clang-format (clang-format -i FILE mends them)"

# build_and_test NAME FOLDER CMAKE-ARGUMENT...: configures, builds and runs the tests of one Linux build.
build_and_test()
{
    local name=$1 folder=$2
    shift 2
    echo "test: $name ($folder)"
    cmake -S . -B "$folder" "$@" >/dev/null || dravik_fail "test: $name: configuring $folder failed (see above)"
    cmake --build "$folder" -j "$jobs" || dravik_fail "test: $name: building $folder failed (see above)"
    ctest --test-dir "$folder" --output-on-failure -j "$jobs" </dev/null ||
        dravik_fail "test: $name: tests failed in $folder (see above)"
}

build_and_test "the Linux build" build/release -DCMAKE_BUILD_TYPE=Release

# A bundle as the public parser of the format reads it: the same records, no warning (skipped without npm).
echo "test: a bundle in the public parser (tools/check-vkp-parser.sh)"
bash tools/check-vkp-parser.sh build/release

# The Windows builds, cross-compiled, their tests under Wine; dravik-patch.exe is held against this Linux build.
DRAVIK_NATIVE_BUILD=build/release bash tools/windows/test.sh

ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    build_and_test "the sanitizer build" build/asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDRAVIK_SANITIZE=ON \
    -DDRAVIK_BUILD_BENCH=OFF

# Fuzzing, bounded (tools/fuzz.sh): each harness for about a minute, over a copy of its seeds; a finding fails
# the run and leaves its input in build/fuzz/.
build_and_test "the fuzzing build" build/fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DDRAVIK_BUILD_FUZZ=ON -DDRAVIK_BUILD_GUI=OFF -DDRAVIK_BUILD_BENCH=OFF
# A step that fails has said why on standard error: `|| exit` ends the run with its status, without a second line.
bash tools/fuzz.sh build/fuzz || exit

# The packages (tools/package.sh makes them, tools/check-packages.sh checks them): lintian finds nothing in the
# .deb, the desktop entry is valid, the .deb holds what it must, and installs and removes cleanly; each zip holds
# the two exes and its README.
bash tools/package.sh
bash tools/check-packages.sh || exit
echo "test: every step passed in $((SECONDS - started)) s"
