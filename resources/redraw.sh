#!/usr/bin/env bash
# Redraws banner.jpg, dravik.png and dravik.ico from draw-resources.cpp and writes them into this folder.
# Needs a configured build tree and cjpeg (Debian: libjpeg-turbo-progs). The build itself never runs this.
#
#   bash resources/redraw.sh [BUILD-DIR] [SPONSOR-HOST]      (defaults: build/release, www.gsm-stuff.example)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-$here/../build/release}"
host="${2:-www.gsm-stuff.example}"

command -v cjpeg >/dev/null || { echo "redraw: cjpeg is missing (apt-get install libjpeg-turbo-progs)" >&2; exit 1; }
cmake --build "$build" --target draw-resources
tool="$(find "$build" -type f -name draw-resources -perm -u+x | head -n 1)"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
QT_QPA_PLATFORM=offscreen "$tool" "$work" "$host"

# Baseline, 4:4:4 (every component 1x1), 8 bits per sample.
cjpeg -baseline -sample 1x1,1x1,1x1 -quality 90 -optimize -outfile "$work/banner.jpg" "$work/banner.ppm"

# The APP0 segment follows SOI: FF D8 FF E0, length, "JFIF\0", then the version at bytes 11 and 12.
# cjpeg writes 1.01; the banner is declared as JFIF 1.00.
[ "$(head -c 11 "$work/banner.jpg" | od -An -tx1 | tr -d ' \n')" = "ffd8ffe000104a46494600" ] ||
    { echo "redraw: cjpeg did not start the file with a JFIF APP0 segment" >&2; exit 1; }
printf '\001\000' | dd of="$work/banner.jpg" bs=1 seek=11 conv=notrunc status=none

cp "$work/banner.jpg" "$work/dravik.png" "$work/dravik.ico" "$here/"
echo "redraw: wrote $here/banner.jpg, dravik.png, dravik.ico"
