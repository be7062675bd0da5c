#!/usr/bin/env bash
# compare-tools.sh: times dravik-patch against GNU grep and ripgrep searching the same four byte patterns, with
# `cat IMAGE > /dev/null` as the floor, on synthetic 16 MiB and 256 MiB images (random and firmware-like fill).
#
#   bench/compare-tools.sh [BUILD_DIR] [RUNS]      BUILD_DIR defaults to build, RUNS (best of) to 5
#   SIZES="16 64 256" bench/compare-tools.sh ...     other image sizes, in MiB (default "16 256")
#
# BUILD_DIR must hold cli/dravik-patch and tools/make-fullflash. Every tool writes its output to a real file (GNU
# grep stops at its first match when its output is /dev/null). Each tool gets one warm-up run per image, then
# RUNS timed runs, the tools taking turns so that noise from other jobs falls on all of them alike; the best run
# counts. The images and outputs live in a temporary folder that is removed at the end. Nothing is installed: a
# missing grep or rg is skipped.
#
# The regex tools do not find what dravik-patch finds: they miss overlapping matches, and GNU grep, which works
# on lines, misses every match that holds a newline byte (pattern B ends in 0A). The comparison is about speed.

set -euo pipefail

BUILD=${1:-build}
RUNS=${2:-5}
DRAVIK=$BUILD/cli/dravik-patch
MAKE_FULLFLASH=$BUILD/tools/make-fullflash

for program in "$DRAVIK" "$MAKE_FULLFLASH"; do
    if [[ ! -x $program ]]; then
        echo "compare-tools.sh: $program not found; build first (cmake --build $BUILD)" >&2
        exit 1
    fi
done
SIZES=${SIZES:-16 256}
if ! [[ $RUNS =~ ^[1-9][0-9]*$ ]]; then
    echo "compare-tools.sh: RUNS must be a positive number" >&2
    exit 64
fi
for mib in $SIZES; do
    if ! [[ $mib =~ ^[1-9][0-9]*$ ]] || ((mib < 9 || mib > 2047)); then
        echo "compare-tools.sh: SIZES are MiB from 9 to 2047" >&2
        exit 64
    fi
done

# The four patterns as one regex on bytes: A is 4A and three bytes of anything, eight times, then B9 AB.
PATTERN='(?s)\x4A...\x4A...\x4A...\x4A...\x4A...\x4A...\x4A...\x4A...\xB9\xAB|\xDC\x4D\x48\x4A\x3D\x0A|\xDC\x4D\x48\x5A\x3D\x03|\x0D\x08\x48\xC1\x2D\x06'

HAVE_GREP=0
if command -v grep >/dev/null && grep --version 2>/dev/null | grep -q 'GNU grep' &&
    LC_ALL=C grep -qP 'x' <<<x 2>/dev/null; then
    HAVE_GREP=1
else
    echo "note: GNU grep with -P not found; its column is skipped" >&2
fi
HAVE_RG=0
if command -v rg >/dev/null; then
    HAVE_RG=1
else
    echo "note: ripgrep (rg) not found; its column is skipped" >&2
fi
HAVE_TIME=0
if [[ -x /usr/bin/time ]]; then
    HAVE_TIME=1
else
    echo "note: /usr/bin/time not found; peak memory is not measured" >&2
fi

WORK=$(mktemp -d "${TMPDIR:-/tmp}/dravik-compare-XXXXXX")
trap 'rm -rf "$WORK"' EXIT

# Wall clock in seconds with microseconds; bash 5 has it without a fork.
now() {
    if [[ -n ${EPOCHREALTIME:-} ]]; then
        echo "${EPOCHREALTIME/,/.}"
    else
        date +%s.%N
    fi
}

# Runs a command; exit status 1 (no match, for grep and rg) is not a failure.
run_tool() {
    local status=0
    "$@" || status=$?
    if ((status > 1)); then
        echo "compare-tools.sh: failed ($status): $*" >&2
        exit 1
    fi
}

tool_dravik() { run_tool "$DRAVIK" "$1" -o "$WORK/out.dravik"; }
tool_grep() { LC_ALL=C run_tool grep -obUaP "$PATTERN" "$1" >"$WORK/out.grep"; }
tool_rg() { run_tool rg -obUa --no-unicode --no-config -e "$PATTERN" "$1" >"$WORK/out.rg"; }
tool_cat() { cat "$1" >/dev/null; }

TOOLS=(cat dravik)
((HAVE_GREP)) && TOOLS+=(grep)
((HAVE_RG)) && TOOLS+=(rg)

# A quick check that every tool's command finds the patterns at all, on an image with each planted once.
echo "Check: where each tool finds the planted patterns A@0x100000 B@0x200000 C@0x300000 D@0x400000"
"$MAKE_FULLFLASH" "$WORK/check.bin" --size 10M --fill zero --model CHECK \
    --plant A@0x100000 --plant B@0x200000 --plant C@0x300000 --plant D@0x400000
tool_dravik "$WORK/check.bin"
printf '  %-7s %s\n' dravik "$(grep -aoE '^[0-9A-F]{6,8}: ' "$WORK/out.dravik" | tr -d ': ' | tr '\n' ' ')"
if ((HAVE_GREP)); then
    tool_grep "$WORK/check.bin"
    printf '  %-7s %s\n' grep "$(cut -d: -f1 "$WORK/out.grep" | xargs -r printf '%X ' 2>/dev/null || true)"
fi
if ((HAVE_RG)); then
    tool_rg "$WORK/check.bin"
    printf '  %-7s %s\n' rg "$(cut -d: -f1 "$WORK/out.rg" | xargs -r printf '%X ' 2>/dev/null || true)"
fi
rm -f "$WORK/check.bin"
echo

declare -A BEST
RESULTS=()
for fill in random firmware; do
    for mib in $SIZES; do
        image="$WORK/$fill-${mib}M.bin"
        "$MAKE_FULLFLASH" "$image" --size "${mib}M" --fill "$fill"
        for tool in "${TOOLS[@]}"; do
            "tool_$tool" "$image" # warm-up: page cache, first touch of memory
            BEST[$tool]=
        done
        for ((run = 0; run < RUNS; run++)); do
            for tool in "${TOOLS[@]}"; do
                start=$(now)
                "tool_$tool" "$image"
                end=$(now)
                BEST[$tool]=$(awk -v s="$start" -v e="$end" -v b="${BEST[$tool]}" \
                    'BEGIN { t = e - s; if (b != "" && b < t) t = b; printf "%.4f", t }')
            done
        done
        rss_kib=
        if ((HAVE_TIME)); then
            /usr/bin/time -f %M -o "$WORK/rss" "$DRAVIK" "$image" -o "$WORK/out.dravik"
            rss_kib=$(tail -n 1 "$WORK/rss")
        fi
        RESULTS+=("$fill ${mib} ${BEST[cat]} ${BEST[dravik]} ${BEST[grep]:--} ${BEST[rg]:--} ${rss_kib:--}")
        rm -f "$image"
    done
done

echo "Best of $RUNS runs (each tool warmed up once per image), wall seconds; $(nproc) CPUs"
echo "grep: $(grep --version 2>/dev/null | head -n 1 || echo missing); rg: $(rg --version 2>/dev/null | head -n 1 || echo missing)"
echo
HEADER=(fill MiB cat dravik grep rg grep/dravik rg/dravik 'dravik GB/s' 'peak RSS MiB' 'RSS - image')
WIDTHS=(8 4 6 6 6 6 11 9 11 12 11)
line='|'
rule='|'
for i in "${!HEADER[@]}"; do
    if ((i == 0)); then
        line+=$(printf ' %-*s |' "${WIDTHS[i]}" "${HEADER[i]}")
    else
        line+=$(printf ' %*s |' "${WIDTHS[i]}" "${HEADER[i]}")
    fi
    rule+=$(printf '%*s|' $((WIDTHS[i] + 2)) '' | tr ' ' -)
done
echo "$line"
echo "$rule"
for row in "${RESULTS[@]}"; do
    read -r fill mib cat dravik grep rg rss <<<"$row"
    awk -v fill="$fill" -v mib="$mib" -v cat="$cat" -v d="$dravik" -v g="$grep" -v r="$rg" -v rss="$rss" \
        -v widths="${WIDTHS[*]}" 'BEGIN {
        split(widths, w, " ")
        cell[1] = fill
        cell[2] = mib
        cell[3] = sprintf("%.3f", cat)
        cell[4] = sprintf("%.3f", d)
        cell[5] = (g == "-") ? "-" : sprintf("%.3f", g)
        cell[6] = (r == "-") ? "-" : sprintf("%.3f", r)
        cell[7] = (g == "-") ? "-" : sprintf("%.1fx", g / d)
        cell[8] = (r == "-") ? "-" : sprintf("%.2fx", r / d)
        cell[9] = sprintf("%.2f", mib * 1048576 / d / 1e9)
        cell[10] = (rss == "-") ? "-" : sprintf("%.1f", rss / 1024)
        cell[11] = (rss == "-") ? "-" : sprintf("%+.1f", rss / 1024 - mib)
        out = "|"
        for (i = 1; i <= 11; i++)
            out = out sprintf(" %" (i == 1 ? "-" : "") w[i] "s |", cell[i])
        print out
    }'
done
echo
echo "Ratios above 1 mean dravik-patch is faster. dravik GB/s is the image size over its wall time."
echo "RSS - image: dravik-patch's peak resident memory less the image size, in MiB."
