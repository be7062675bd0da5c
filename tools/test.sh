#!/usr/bin/env bash
# Sets up what is missing, checks the formatting, builds Dravik and runs every test: the optimised Linux build,
# the Windows builds under Wine (tools/windows/test.sh: the 64-bit one everywhere, the 32-bit one where the host
# runs 32-bit programs), the build with AddressSanitizer and UndefinedBehaviorSanitizer, a bounded fuzzing run,
# and the packages (lintian on the .deb, its contents, an install and removal where no dravik is installed yet,
# the two zips). Every step that fails says which it is and why on standard error.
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

# Fuzzing, bounded: each harness for about a minute (all at once on two cores), over a copy of its seeds; a
# finding fails the run and leaves its input in build/fuzz/.
build_and_test "the fuzzing build" build/fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DDRAVIK_BUILD_FUZZ=ON -DDRAVIK_BUILD_GUI=OFF -DDRAVIK_BUILD_BENCH=OFF
fuzz_seconds=${DRAVIK_FUZZ_SECONDS:-60}
fuzz_corpus=$(mktemp -d)
trap 'rm -rf "$fuzz_corpus"' EXIT
pids=()
for harness in vkp_parser:vkp open_command:open pattern:pattern; do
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
for name in vkp_parser open_command pattern; do
    echo "fuzz: $name: $(grep -E '^Done [0-9]+ runs' build/fuzz/$name.log || echo 'did not finish')"
done
if [ "$fuzz_failed" -ne 0 ]; then
    tail -n 40 build/fuzz/*.log >&2
    dravik_fail "fuzz: a harness found a fault or did not run (its log above); an input that fails is in build/fuzz/"
fi

# The packages: lintian finds nothing in the .deb, the desktop entry is valid, the .deb holds what it must, and
# installs and removes cleanly; each zip holds the two exes and its README.
bash tools/package.sh
dravik_install package lintian desktop-file-utils
deb=$(ls build/packages/dravik_*_amd64.deb)
version=$(sed -n 's/^project(Dravik VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
lintian_output=$(lintian --fail-on error,warning "$deb" 2>&1) ||
    dravik_fail "package: lintian finds faults in $deb:
$lintian_output"
[ -z "$lintian_output" ] || echo "$lintian_output"
desktop-file-validate resources/dravik.desktop ||
    dravik_fail "package: desktop-file-validate finds faults in resources/dravik.desktop (above)"
contents=$(dpkg-deb -c "$deb") || dravik_fail "package: dpkg-deb cannot list $deb"
for file in /usr/bin/dravik /usr/bin/dravik-patch /usr/share/man/man1/dravik.1.gz \
    /usr/share/man/man1/dravik-patch.1.gz /usr/share/applications/dravik.desktop \
    /usr/share/icons/hicolor/32x32/apps/dravik.png /usr/share/doc/dravik/copyright \
    /usr/share/doc/dravik/changelog.gz; do
    grep -q " \.$file\$" <<<"$contents" || dravik_fail "package: $deb does not hold $file"
done
# A dravik that the host has installed already stays as it is: the install and removal are tried only where
# nothing of that name is installed.
if dpkg-query -W -f='${Status}' dravik 2>/dev/null | grep -q 'installed'; then
    echo "package: a dravik package is installed on this host already: $deb is checked, not installed"
else
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "./$deb" </dev/null >/dev/null ||
        dravik_fail "package: installing $deb failed (see above)"
    [ "$(/usr/bin/dravik-patch --version)" = "dravik-patch $version" ] ||
        dravik_fail "package: the installed dravik-patch --version is not dravik-patch $version"
    DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq --purge dravik </dev/null >/dev/null ||
        dravik_fail "package: removing the dravik package failed (see above)"
    if [ -e /usr/bin/dravik-patch ] || [ -e /usr/bin/dravik ]; then
        dravik_fail "package: files are left after removing it"
    fi
    echo "package: $deb installs and removes cleanly"
fi
for arch in win32 win64; do
    zip=build/packages/dravik-$version-$arch.zip
    [ -f "$zip" ] || dravik_fail "package: $zip was not made"
    [ "$(cmake -E tar tf "$zip" | sort | tr '\n' ' ')" = "README.txt dravik-patch.exe dravik.exe " ] ||
        dravik_fail "package: $zip does not hold exactly dravik.exe, dravik-patch.exe and README.txt"
done
echo "package: $deb is clean (lintian), the zips hold dravik.exe, dravik-patch.exe and README.txt"
echo "test: every step passed in $((SECONDS - started)) s"
