#!/usr/bin/env bash
# How CTest and the test discovery run a Windows test program:
#
#   bash tools/windows/run-under-wine.sh LOADER PROGRAM.exe [ARGUMENT...]
#
# Every process Wine starts keeps the Unix standard error of the process that started it (Wine writes its own
# messages there), and standard error alone: a console host or a child that outlives the test would hold CTest's
# pipe open, and CTest would wait on it to the test's time limit though the test had ended. So the program's
# standard error goes to a file, copied onto CTest's as it grows until the program has ended; its standard output
# is CTest's pipe, which Wine hands on to no child. The loader takes this script's place (exec), so CTest's time
# limit ends the program itself.
set -uo pipefail
if [ $# -lt 2 ]; then
    echo "usage: $0 LOADER PROGRAM [ARGUMENT...]" >&2
    exit 64
fi
loader=$1
shift
errors=$(mktemp "${TMPDIR:-/tmp}/dravik-wine-stderr.XXXXXX") || exit 125
{
    tail -s 0.1 -n +1 -f --pid=$$ "$errors"
    rm -f "$errors"
} >&2 </dev/null &
exec "$loader" "$@" 2>"$errors"
