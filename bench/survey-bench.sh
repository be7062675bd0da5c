#!/usr/bin/env bash
# survey-bench.sh: times the whole process `dravik-patch survey IMAGE FOLDER` over a generated collection of
# 10,000 patches (make-patch-collection: median about 750 bytes, nine in ten under 8 KiB, one in a hundred over
# 60 KiB, about 40 MB in all) against a 16 MiB firmware-like image, and reports its wall time and peak memory.
#
#   bench/survey-bench.sh [BUILD_DIR] [RUNS]     BUILD_DIR defaults to build, RUNS (the median of) to 5
#   COUNT=1000 bench/survey-bench.sh ...          another number of patches
#
# BUILD_DIR must hold cli/dravik-patch, tools/make-fullflash and bench/make-patch-collection. One warm-up run
# (page cache, first touch of memory), then RUNS timed runs under /usr/bin/time; the output goes to a real file.
# The image and the collection live in a temporary folder that is removed at the end.

set -euo pipefail

BUILD=${1:-build}
RUNS=${2:-5}
COUNT=${COUNT:-10000}
DRAVIK=$BUILD/cli/dravik-patch
MAKE_FULLFLASH=$BUILD/tools/make-fullflash
MAKE_COLLECTION=$BUILD/bench/make-patch-collection

for program in "$DRAVIK" "$MAKE_FULLFLASH" "$MAKE_COLLECTION"; do
    if [[ ! -x $program ]]; then
        echo "survey-bench.sh: $program not found; build first (cmake --build $BUILD)" >&2
        exit 1
    fi
done
if ! [[ $RUNS =~ ^[1-9][0-9]*$ && $COUNT =~ ^[1-9][0-9]*$ ]]; then
    echo "survey-bench.sh: RUNS and COUNT must be positive numbers" >&2
    exit 64
fi
if [[ ! -x /usr/bin/time ]]; then
    echo "survey-bench.sh: /usr/bin/time is needed for the peak memory (apt-get install time)" >&2
    exit 1
fi

WORK=$(mktemp -d "${TMPDIR:-/tmp}/dravik-survey-XXXXXX")
trap 'rm -rf "$WORK"' EXIT

"$MAKE_FULLFLASH" "$WORK/image.bin" --size 16M --fill firmware --seed 7
"$MAKE_COLLECTION" "$WORK/image.bin" "$WORK/patches" "$COUNT" 1
find "$WORK/patches" -type f -printf '%s\n' | sort -n | awk '
    { size[NR] = $1; total += $1; if ($1 > 61440) over60 += 1; if ($1 < 8192) under8 += 1 }
    END { printf "collection: %d patches, %.1f MB; median %d bytes, %.0f%% under 8 KiB, %.1f%% over 60 KiB, largest %d KiB\n",
          NR, total / 1e6, size[int((NR + 1) / 2)], 100 * under8 / NR, 100 * over60 / NR, size[NR] / 1024 }'

survey() { /usr/bin/time -f '%e %M' -o "$WORK/time" "$DRAVIK" survey "$WORK/image.bin" "$WORK/patches" >"$WORK/out.txt"; }
survey # warm-up
tail -n 1 "$WORK/out.txt"
: >"$WORK/times"
for ((run = 0; run < RUNS; run++)); do
    survey
    tail -n 1 "$WORK/time" >>"$WORK/times"
done
echo "runs (wall s, peak KiB): $(tr '\n' ' ' <"$WORK/times")"
middle=$(((RUNS + 1) / 2))
wall=$(cut -d' ' -f1 "$WORK/times" | sort -n | sed -n "${middle}p")
rss_kib=$(cut -d' ' -f2 "$WORK/times" | sort -n | sed -n "${middle}p")
awk -v runs="$RUNS" -v wall="$wall" -v rss="$rss_kib" -v cpus="$(nproc)" 'BEGIN {
    printf "median of %d: wall %.2f s, peak memory %.1f MiB (image + %.1f MiB); %d CPUs\n", runs, wall, rss / 1024,
        rss / 1024 - 16, cpus }'
