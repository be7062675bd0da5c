#!/usr/bin/env bash
# Sets up what is missing, checks the formatting, builds Dravik and runs every test: the optimised Linux build,
# the Windows build under Wine (tools/windows/test.sh), the build with AddressSanitizer and
# UndefinedBehaviorSanitizer, a bounded fuzzing run, and the packages (the .deb installed and removed again).
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/setup.sh

jobs=$(nproc 2>/dev/null || echo 2)

echo "test: formatting (clang-format --dry-run)"
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror

cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release
cmake --build build/release -j "$jobs"
ctest --test-dir build/release --output-on-failure -j "$jobs"

# The Windows build, cross-compiled, its tests under Wine; dravik-patch.exe is held against this Linux build.
DRAVIK_NATIVE_BUILD=build/release bash tools/windows/test.sh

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

# The packages: the .deb must install and remove cleanly, the zip hold the two exes and its README.
bash tools/package.sh
deb=$(ls build/packages/dravik_*_amd64.deb)
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "./$deb" </dev/null >/dev/null
[ "$(/usr/bin/dravik-patch --version)" = "dravik-patch $(sed -n 's/^project(Dravik VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)" ]
for file in /usr/bin/dravik /usr/share/man/man1/dravik-patch.1.gz /usr/share/applications/dravik.desktop \
  /usr/share/icons/hicolor/32x32/apps/dravik.png; do
  [ -f "$file" ] || { echo "package: $file is missing after installing $deb" >&2; exit 1; }
done
DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq --purge dravik </dev/null >/dev/null
if [ -e /usr/bin/dravik-patch ] || [ -e /usr/bin/dravik ]; then
  echo "package: files are left after removing it" >&2
  exit 1
fi
zip=$(ls build/packages/dravik-*-win32.zip)
[ "$(cmake -E tar tf "$zip" | sort | tr '\n' ' ')" = "README.txt dravik-patch.exe dravik.exe " ]
echo "package: $deb installs and removes cleanly; $zip holds dravik.exe, dravik-patch.exe, README.txt"
