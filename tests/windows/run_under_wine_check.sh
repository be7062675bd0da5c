#!/usr/bin/env bash
# What tools/windows/run-under-wine.sh promises, checked with programs every Wine prefix has (cmd, ping):
#   1. a program that leaves a process behind gives the pipes of whoever reads it back when it ends, while that
#      process still lives (CTest reads the tests through pipes and waits until every writer has let go);
#   2. what the program writes to standard error reaches the reader;
#   3. the program's exit status is the runner's.
#
#   bash tests/windows/run_under_wine_check.sh RUNNER LOADER    # in a Wine prefix (tools/windows/test.sh's)
set -uo pipefail
runner=$1
loader=$2
failed=0
fail()
{
    echo "FAILED: $1" >&2
    failed=1
}

# A ping that lives for about 30 s, started in a console of its own by a cmd that ends at once. Its address names
# it among this host's processes.
marker=127.0.0.$((RANDOM % 200 + 20))
output=$(bash "$runner" "$loader" cmd /c "start /min ping -n 30 $marker" 2>&1 </dev/null | cat)
if pgrep -f "ping.exe -n 30 $marker" >/dev/null; then
    echo "ok: the pipes were given back while the program's child still ran"
    pkill -f "ping.exe -n 30 $marker" || true
else
    fail "the pipes were held until the program's child had ended${output:+ (output: $output)}"
fi

output=$(bash "$runner" "$loader" cmd /c "echo on standard error 1>&2" 2>&1 >/dev/null </dev/null)
case "$output" in
*"on standard error"*) echo "ok: standard error reached the reader" ;;
*) fail "standard error did not reach the reader (it read: '$output')" ;;
esac

bash "$runner" "$loader" cmd /c "exit 7" >/dev/null 2>&1 </dev/null
status=$?
if [ "$status" -eq 7 ]; then
    echo "ok: the exit status is the program's"
else
    fail "the runner ended with $status where the program ended with 7"
fi
exit "$failed"
