#!/usr/bin/env bash
# port-bench.sh: times the whole `dravik-patch port` process on two generated 8 MiB firmware images of one phone
# (make-port-bench: FROM.bin C55 v24, IMAGE.bin C55 v25 with 8 KiB of code inserted early):
#   big   port big.vkp IMAGE --from FROM -o OUT             one patch of 1,000 records
#   one   port one.vkp IMAGE --from FROM -o OUT             one patch of 10 records
#   into  port --into DIR C55v24 IMAGE --from FROM          a folder of 100 patches of 1 to 30 records
#
#   bench/port-bench.sh [BUILD_DIR] [RUNS]     BUILD_DIR defaults to build, RUNS to 3
#   SEED=2 bench/port-bench.sh ...              other images and patches
#
# BUILD_DIR must hold cli/dravik-patch and bench/make-port-bench; nothing is built. Before the timing, once: each
# patch is checked against FROM (each must apply), each port is run and its verdicts counted, and every patch it
# writes is checked against IMAGE (each must apply). Then each command is timed with hyperfine when it is
# installed (apt-get install hyperfine), else under /usr/bin/time: one warm-up run and RUNS timed runs, the
# median and the range of the wall time. A port that exits non-zero in the check is timed all the same, and said.
# The files live in a temporary folder that is removed at the end.

set -euo pipefail

BUILD=${1:-build}
RUNS=${2:-3}
SEED=${SEED:-1}
DRAVIK=$BUILD/cli/dravik-patch
MAKE=$BUILD/bench/make-port-bench

for program in "$DRAVIK" "$MAKE"; do
    if [[ ! -x $program ]]; then
        echo "port-bench.sh: $program not found; build first (cmake --build $BUILD)" >&2
        exit 1
    fi
done
if ! [[ $RUNS =~ ^[1-9][0-9]*$ && $SEED =~ ^[0-9]+$ ]]; then
    echo "port-bench.sh: RUNS must be a positive number and SEED a number" >&2
    exit 64
fi
DRAVIK=$(realpath "$DRAVIK")
MAKE=$(realpath "$MAKE")

WORK=$(mktemp -d "${TMPDIR:-/tmp}/dravik-port-XXXXXX")
trap 'rm -rf "$WORK"' EXIT
cd "$WORK"

"$MAKE" . "$SEED"
echo "FROM.bin: $("$DRAVIK" FROM.bin | tr -d '\r' | grep -m1 -E '^; .*, v[0-9]+$' | sed 's/^; //'); IMAGE.bin: $("$DRAVIK" IMAGE.bin |
    tr -d '\r' | grep -m1 -E '^; .*, v[0-9]+$' | sed 's/^; //')"

# Each patch made must apply to FROM: else the generator is wrong and the figures mean nothing.
bad=0
for patch in big.vkp one.vkp C55v24/*.vkp; do
    if ! "$DRAVIK" check "$patch" FROM.bin >/dev/null 2>&1; then
        echo "port-bench.sh: $patch does not apply to FROM.bin" >&2
        bad=$((bad + 1))
    fi
done
if ((bad > 0)); then
    echo "port-bench.sh: $bad patches do not apply to FROM.bin: the generator is wrong" >&2
    exit 1
fi

# The ports once, untimed: their verdicts, and each written patch checked against IMAGE.
declare -A STATUS
failed_checks=0
check_on_image() {
    if ! "$DRAVIK" check "$1" IMAGE.bin >/dev/null 2>&1; then
        echo "port-bench.sh: the ported $1 does not apply to IMAGE.bin" >&2
        failed_checks=$((failed_checks + 1))
    fi
}
for name in big one; do
    records=$(grep -c '^[0-9A-F]*:' "$name.vkp")
    set +e
    "$DRAVIK" port "$name.vkp" IMAGE.bin --from FROM.bin -o "$name-ported.vkp" 2>"$name.report"
    STATUS[$name]=$?
    set -e
    if ((STATUS[$name] == 0)); then
        check_on_image "$name-ported.vkp"
        echo "$name.vkp: $records records, all ported; the ported patch applies to IMAGE"
    else
        echo "$name.vkp: $records records, exit ${STATUS[$name]}: $(tail -n 2 "$name.report" | head -n 1)"
        grep 'not ported:' "$name.report" | head -n 5 | sed 's/^/    /'
    fi
done
set +e
"$DRAVIK" port --into ported C55v24 IMAGE.bin --from FROM.bin --tsv >into.tsv 2>into.err
STATUS[into]=$?
set -e
echo "C55v24/: $(ls C55v24 | wc -l) patches, $(cat C55v24/*.vkp | grep -c '^[0-9A-F]*:') records, exit ${STATUS[into]}:" \
    "$(cut -f1 into.tsv | sort | uniq -c | awk '{ printf "%s%s %s", sep, $1, $2; sep = ", " }')"
awk -F'\t' '$1 == "not-ported" { print "    " $3 ": " $4 }' into.tsv | head -n 10
written=0
while IFS= read -r out; do # OUT, the eighth field, of each patch written
    check_on_image "$out"
    written=$((written + 1))
done < <(awk -F'\t' '($1 == "ported" || $1 == "fits") && $8 != "" { print $8 }' into.tsv)
echo "written by --into: $written patches, each checked against IMAGE.bin"
if ((failed_checks > 0)); then
    echo "port-bench.sh: $failed_checks ported patches do not apply to IMAGE.bin" >&2
    exit 1
fi

COMMANDS=(
    "$DRAVIK port big.vkp IMAGE.bin --from FROM.bin -o big-ported.vkp"
    "$DRAVIK port one.vkp IMAGE.bin --from FROM.bin -o one-ported.vkp"
    "rm -rf ported && $DRAVIK port --into ported C55v24 IMAGE.bin --from FROM.bin"
)
NAMES=(big one into)

echo "timing on $(nproc) CPUs, load average $(cut -d' ' -f1-3 /proc/loadavg), $RUNS runs each"
if command -v hyperfine >/dev/null; then
    for i in "${!COMMANDS[@]}"; do
        ignore=()
        ((STATUS[${NAMES[i]}] == 0)) || ignore=(--ignore-failure)
        hyperfine --warmup 1 --runs "$RUNS" "${ignore[@]}" --command-name "${NAMES[i]}" --output=null \
            "${COMMANDS[i]}"
    done
    exit 0
fi
echo "(hyperfine is not installed: apt-get install hyperfine; timing with /usr/bin/time)"
for i in "${!COMMANDS[@]}"; do
    : >times
    for ((run = 0; run <= RUNS; run++)); do # run 0 warms up
        /usr/bin/time -f '%e %U %M' -o time bash -c "${COMMANDS[i]} >/dev/null 2>&1" || true
        ((run == 0)) || tail -n 1 time >>times
    done
    sort -n times | awk -v name="${NAMES[i]}" -v runs="$RUNS" -v status="${STATUS[${NAMES[i]}]}" '
        { wall[NR] = $1; user[NR] = $2; rss[NR] = $3 }
        END { m = int((NR + 1) / 2)
              printf "%-5s median of %d: wall %.2f s (%.2f to %.2f); that run: user %.2f s, peak %.0f MiB%s\n", name, runs,
                  wall[m], wall[1], wall[NR], user[m], rss[m] / 1024, status == 0 ? "" : " (exit " status ")" }'
done
