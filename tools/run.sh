#!/usr/bin/env bash
# Sets up what is missing, builds Dravik and starts its window. Without a display it says so and runs the
# command-line tool on a synthetic sample image instead. Every step that fails says which it is and why.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/steps.sh

bash tools/setup.sh

cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release >/dev/null ||
    dravik_fail "run: configuring build/release failed (see above)"
cmake --build build/release -j "$(nproc 2>/dev/null || echo 2)" --target dravik dravik-patch make-fullflash ||
    dravik_fail "run: building build/release failed (see above)"

sample=build/release/sample-c55.bin
if [ ! -f "$sample" ]; then
    build/release/tools/make-fullflash "$sample" --size 16M --fill firmware --model C55 --version 38 --block 1 \
        --plant A@0x2F1000 --plant B@0x4A0010 --plant C@0x4A2000 --plant D@0xC00004 ||
        dravik_fail "run: making the sample image $sample failed (see above)"
fi

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
    echo "Starting Dravik; a sample image to open is $PWD/$sample"
    exec build/release/qt/dravik
fi

echo "No display here (neither DISPLAY nor WAYLAND_DISPLAY is set): running dravik-patch on $sample instead."
build/release/cli/dravik-patch "$sample"
