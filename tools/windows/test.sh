#!/usr/bin/env bash
# Builds Dravik for 32-bit Windows (mingw-w64, static, from the repository root with the toolchain file
# cmake/mingw-w64-i686.cmake) into build/windows and runs its tests under Wine, in a throw-away Wine prefix on a
# virtual X display (Xvfb): the core's, the commands' and the Windows half of os/, the real Win32 window (which leaves
# build/windows/dravik-window.png), and dravik-patch.exe against the Linux dravik-patch. Installs what is missing
# first (run as root). Ends only the Wine processes of its own prefix.
#
#   bash tools/windows/test.sh            # build and test
#   bash tools/windows/test.sh --bench    # then also measure how the window's memo fills
#
# Environment: DRAVIK_JOBS (parallel jobs, default: the number of processors), DRAVIK_NATIVE_BUILD (a Linux build
# folder with cli/dravik-patch and tools/make-fullflash; default build/release when it has them, else
# build/windows-native is built), DRAVIK_WINDOWS_BUILD (default build/windows).
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD

bench=false
for argument in "$@"; do
    case "$argument" in
    --bench) bench=true ;;
    *) echo "usage: $0 [--bench]" >&2; exit 64 ;;
    esac
done

# ---- what the Windows build and Wine need
packages=(cmake make g++ g++-mingw-w64-i686-posix googletest
          wine wine64 wine32:i386 fonts-wine fonts-liberation xvfb xauth)
installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }
missing=()
for package in "${packages[@]}"; do
    installed "$package" || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "windows: installing ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    # 32-bit programs need Wine's i386 half.
    if ! dpkg --print-foreign-architectures | grep -qx i386; then
        dpkg --add-architecture i386
    fi
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null
fi

jobs=${DRAVIK_JOBS:-$(nproc 2>/dev/null || echo 2)}
build=${DRAVIK_WINDOWS_BUILD:-build/windows}

# ---- the Linux tools the Windows ones are compared with
native=${DRAVIK_NATIVE_BUILD:-}
if [ -z "$native" ]; then
    if [ -x build/release/cli/dravik-patch ] && [ -x build/release/tools/make-fullflash ]; then
        native=build/release
    else
        native=build/windows-native
        cmake -S . -B "$native" -DCMAKE_BUILD_TYPE=Release -DDRAVIK_BUILD_GUI=OFF -DDRAVIK_BUILD_BENCH=OFF >/dev/null
        cmake --build "$native" -j "$jobs" --target dravik-patch make-fullflash
    fi
fi
native=$(realpath "$native")

# ---- the Windows build
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-i686.cmake" -DCMAKE_BUILD_TYPE=Release \
    -DDRAVIK_NATIVE_TOOLS_DIR="$native"
cmake --build "$build" -j "$jobs"

# ---- the tests, under Wine on a virtual display of their own
display=90
while [ -e "/tmp/.X$display-lock" ] || [ -e "/tmp/.X11-unix/X$display" ]; do
    display=$((display + 1))
done
Xvfb ":$display" -screen 0 1600x1200x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
export DISPLAY=":$display"
source tools/windows/wine-env.sh
finish() {
    dravik_wine_prefix_remove
    kill "$xvfb_pid" 2>/dev/null || true
}
trap finish EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
dravik_wine_prefix_create
# Wine's services and its desktop process start with the first programs of a prefix and inherit their standard
# streams; started here, they hold no pipe of CTest's open.
wine "$build/tests/windows/window_tests.exe" --gtest_filter='Gauge.*' >/dev/null 2>&1 </dev/null || true

rm -f "$build/dravik-window.png"
ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 300
if [ ! -s "$build/dravik-window.png" ]; then
    echo "windows: the window's screenshot $build/dravik-window.png was not made" >&2
    exit 1
fi
echo "windows: screenshot of the window in $build/dravik-window.png"

if $bench; then
    wine "$build/bench/memo_bench.exe" --edit </dev/null
fi
