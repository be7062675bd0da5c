#!/usr/bin/env bash
# Builds Dravik for Windows (mingw-w64, static) twice, 64-bit into build/windows64 and 32-bit into build/windows,
# and runs the tests of each build that this host can run under Wine, in a throw-away Wine prefix on a virtual X
# display (Xvfb): the core's, the commands' and the Windows half of os/, the real Win32 window (which leaves
# dravik-window.png, patch-check.png and port.png in the build folder), and dravik-patch.exe against the Linux
# dravik-patch. The 64-bit build runs under wine64 on every host; the 32-bit one only where the kernel runs 32-bit
# programs (some hosts' kernels do not: there it is built, not run, and one line says so). Installs what is missing first (run as root), only
# what this host can use. Ends only the Wine processes of its own prefixes.
#
#   bash tools/windows/test.sh            # build and test
#   bash tools/windows/test.sh --bench    # then also measure how the window's memo fills
#
# Environment: DRAVIK_JOBS (parallel jobs, default: the number of processors), DRAVIK_NATIVE_BUILD (a Linux build
# folder with cli/dravik-patch and tools/make-fullflash; default build/release when it has them, else
# build/windows-native is built).
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
source tools/steps.sh
source tools/windows/wine-env.sh

bench=false
for argument in "$@"; do
    case "$argument" in
    --bench) bench=true ;;
    *) echo "usage: $0 [--bench]" >&2; exit 64 ;;
    esac
done

# ---- which builds can run here, decided once, before anything 32-bit is installed
run32=true
if ! dravik_host_runs_32bit; then
    run32=false
    echo "windows: this host runs no 32-bit programs ($DRAVIK_NO_32BIT_REASON): the i686 build is built, not run"
fi

# ---- what the Windows builds and Wine need
packages=(cmake make g++ g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix googletest
          wine wine64 fonts-wine fonts-liberation xvfb xauth procps)
if $run32; then
    # 32-bit programs need Wine's i386 half, from the i386 architecture.
    packages+=(wine32:i386)
    if ! dpkg-query -W -f='${Status}' wine32:i386 2>/dev/null | grep -q 'install ok installed' &&
        ! dpkg --print-foreign-architectures | grep -qx i386; then
        echo "windows: adding the i386 architecture for wine32"
        dpkg --add-architecture i386 || dravik_fail "windows: dpkg --add-architecture i386 failed (see above)"
    fi
fi
dravik_install windows "${packages[@]}"

jobs=${DRAVIK_JOBS:-$(nproc 2>/dev/null || echo 2)}

# ---- the Linux tools the Windows ones are compared with
native=${DRAVIK_NATIVE_BUILD:-}
if [ -z "$native" ]; then
    if [ -x build/release/cli/dravik-patch ] && [ -x build/release/tools/make-fullflash ]; then
        native=build/release
    else
        native=build/windows-native
        dravik_quiet "windows: configuring the Linux tools in $native" \
            cmake -S . -B "$native" -DCMAKE_BUILD_TYPE=Release -DDRAVIK_BUILD_GUI=OFF -DDRAVIK_BUILD_BENCH=OFF
        cmake --build "$native" -j "$jobs" --target dravik-patch make-fullflash ||
            dravik_fail "windows: building the Linux tools in $native failed (see above)"
    fi
fi
native=$(realpath "$native")

# ---- the Windows builds: ARCH FOLDER TOOLCHAIN
builds=("x86_64 build/windows64 mingw-w64-x86_64" "i686 build/windows mingw-w64-i686")
for entry in "${builds[@]}"; do
    read -r arch folder toolchain <<<"$entry"
    cmake -S . -B "$folder" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/$toolchain.cmake" -DCMAKE_BUILD_TYPE=Release \
        -DDRAVIK_NATIVE_TOOLS_DIR="$native" >/dev/null ||
        dravik_fail "windows ($arch): configuring $folder failed (see above)"
    cmake --build "$folder" -j "$jobs" || dravik_fail "windows ($arch): building $folder failed (see above)"
done

# ---- the tests, under Wine on a virtual display of their own
display=90
while [ -e "/tmp/.X$display-lock" ] || [ -e "/tmp/.X11-unix/X$display" ]; do
    display=$((display + 1))
done
xvfb_log=$(mktemp "${TMPDIR:-/tmp}/dravik-xvfb.XXXXXX")
Xvfb ":$display" -screen 0 1600x1200x24 -nolisten tcp >"$xvfb_log" 2>&1 &
xvfb_pid=$!
export DISPLAY=":$display"
finish() {
    dravik_wine_prefix_remove
    kill "$xvfb_pid" 2>/dev/null || true
    rm -f "$xvfb_log"
}
trap finish EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
for _ in $(seq 100); do
    [ -e "/tmp/.X11-unix/X$display" ] && break
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.1
done
if [ ! -e "/tmp/.X11-unix/X$display" ]; then
    echo "windows: the virtual display :$display (Xvfb) did not start:" >&2
    sed 's/^/    /' "$xvfb_log" >&2
    exit 1
fi

# run_suite ARCH FOLDER WINEARCH: every test of one build, in a prefix of its own.
run_suite()
{
    local arch=$1 folder=$2 winearch=$3 started=$SECONDS
    echo "windows ($arch): running the tests of $folder under Wine ($winearch)"
    dravik_wine_prefix_create "$winearch"
    # Wine's services and its desktop process start with the first programs of a prefix and inherit their
    # standard streams; started here, they hold no pipe of CTest's open. This also warms the prefix, so that
    # the test discovery's first listing does not pay the cold start.
    dravik_wine "$folder/tests/windows/window_tests.exe" --gtest_filter='Gauge.*' >/dev/null 2>&1 </dev/null || true
    rm -f "$folder/dravik-window.png" "$folder/patch-check.png" "$folder/port.png"
    ctest --test-dir "$folder" --output-on-failure -j "$jobs" --timeout 300 </dev/null ||
        dravik_fail "windows ($arch): tests of $folder failed under Wine ($winearch): see the output above"
    if [ ! -s "$folder/dravik-window.png" ]; then
        dravik_fail "windows ($arch): the window's screenshot $folder/dravik-window.png was not made"
    fi
    if [ ! -s "$folder/patch-check.png" ]; then
        dravik_fail "windows ($arch): the Patch check window's screenshot $folder/patch-check.png was not made"
    fi
    if [ ! -s "$folder/port.png" ]; then
        dravik_fail "windows ($arch): the port report's screenshot $folder/port.png was not made"
    fi
    echo "windows ($arch): passed in $((SECONDS - started)) s; screenshots of the window in $folder/dravik-window.png," \
        "$folder/patch-check.png and $folder/port.png"
    if $bench; then
        dravik_wine "$folder/bench/memo_bench.exe" --edit </dev/null
    fi
    dravik_wine_prefix_remove
}

run_suite x86_64 build/windows64 win64
if $run32; then
    run_suite i686 build/windows win32
else
    # What needs no Wine: the shipped 32-bit executables' size, imports and architecture.
    # (Not through ctest: its discovery of the other tests would start them.)
    executables=$(find build/windows/win32 build/windows/cli -maxdepth 1 -name 'dravik*.exe' -type f 2>/dev/null |
        sort | tr '\n' ';')
    [ -n "$executables" ] || dravik_fail "windows (i686): no dravik*.exe was built in build/windows"
    cmake -DOBJDUMP=i686-w64-mingw32-objdump -DFORMAT=pei-i386 "-DEXECUTABLES=${executables%;}" \
        -P tests/windows/executable_checks.cmake ||
        dravik_fail "windows (i686): the executables of build/windows fail their checks (see above)"
fi
