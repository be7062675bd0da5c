#!/usr/bin/env bash
# Sets up what is missing, builds Dravik and starts its window. Without a display it says so and runs the
# command-line tool on a synthetic sample image instead.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/setup.sh

cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release
cmake --build build/release -j "$(nproc 2>/dev/null || echo 2)" --target dravik dravik-patch make-fullflash

sample=build/release/sample-c55.bin
if [ ! -f "$sample" ]; then
  build/release/tools/make-fullflash "$sample" --size 16M --fill firmware --model C55 --version 38 --block 1 \
    --plant A@0x2F1000 --plant B@0x4A0010 --plant C@0x4A2000 --plant D@0xC00004
fi

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  echo "Starting Dravik; a sample image to open is $PWD/$sample"
  exec build/release/qt/dravik
fi

echo "No display here (neither DISPLAY nor WAYLAND_DISPLAY is set): running dravik-patch on $sample instead."
build/release/cli/dravik-patch "$sample"
