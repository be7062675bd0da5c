#!/usr/bin/env bash
# Holds a bundle that dravik-patch writes against the public parser of the format, @sie-js/vkp (from the npm
# registry, installed under build/vkp-parser): it must read the same records as `dravik-patch show` and give no
# warning and no error. The patches joined leave a pragma and an offset on at their ends, carry Windows-1251 and
# UTF-8 titles, and have records applied already. Skips with one line where npm is missing.
#
#   tools/check-vkp-parser.sh [BUILD]     # BUILD holds cli/dravik-patch (default build/release)
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/steps.sh

build=${1:-build/release}
if ! command -v npm >/dev/null || ! command -v node >/dev/null; then
    echo "vkp parser: skipped: npm and node are not installed"
    exit 0
fi
modules=build/vkp-parser
if [ ! -f "$modules/node_modules/@sie-js/vkp/package.json" ]; then
    mkdir -p "$modules"
    [ -f "$modules/package.json" ] || echo '{"name": "dravik-vkp-parser-check", "private": true}' >"$modules/package.json"
    dravik_quiet "vkp parser: npm install @sie-js/vkp (is the npm registry reachable?)" \
        npm install --prefix "$modules" --no-audit --no-fund @sie-js/vkp
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# 4 KiB of FF bytes.
head -c 4096 /dev/zero | tr '\0' '\377' >"$work/image.bin"
printf ';C55v24\r\n;\xd0\xe0\xf1\xf8\xe8\xf0\xe5\xed\xe8\xe5\r\n;Leaves its pragmas on\r\n;(c) Hans\r\n'\
'#pragma enable old_equal_ff\r\n+100\r\n10: 0102\r\n#pragma disable undo\r\n20: FF AA\r\n' >"$work/leaky.vkp"
printf ';C55v24\n;\xd0\xa0\xd0\xb0\xd1\x81\n;Gr\xc3\xbc\xc3\x9fe \xe2\x9c\x93\n;(c) x\n10: FF 55\n30: FFFF,FF 1234,56\n' \
    >"$work/utf8.vkp"
printf '40: 00 FF\r\n41: FF 00\r\n' >"$work/partly.vkp"
"$build/cli/dravik-patch" bundle "$work/image.bin" "$work/leaky.vkp" "$work/utf8.vkp" "$work/partly.vkp" \
    -o "$work/bundle.vkp" 2>"$work/bundle.err" ||
    dravik_fail "vkp parser: dravik-patch bundle failed: $(cat "$work/bundle.err")"
"$build/cli/dravik-patch" show "$work/bundle.vkp" >"$work/ours.txt"
status=0
node tools/vkp-parser-records.mjs "$modules" "$work/bundle.vkp" >"$work/theirs.txt" 2>"$work/theirs.err" || status=$?
if [ "$status" -ne 0 ]; then
    dravik_fail "vkp parser: @sie-js/vkp does not read the bundle cleanly (exit status $status):
$(cat "$work/theirs.err")"
fi
if ! cmp -s "$work/ours.txt" "$work/theirs.txt"; then
    dravik_fail "vkp parser: @sie-js/vkp reads other records from the bundle than dravik-patch show (ours, then theirs):
$(diff "$work/ours.txt" "$work/theirs.txt" || true)"
fi
echo "vkp parser: @sie-js/vkp reads the bundle's $(wc -l <"$work/ours.txt") records alike, without a warning"
