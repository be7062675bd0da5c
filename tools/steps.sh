# Sourced by the scripts in tools/: a failure never ends a script without a word. Every command that fails
# under `set -e` names itself, its script and line, and its exit status on standard error (the ERR trap);
# dravik_quiet runs a step whose output is noise when it works and shows that output when it fails.
#
#   source tools/steps.sh                                 # after `set -euo pipefail`
#   dravik_quiet "windows: the Wine prefix" wineboot -i   # quiet; on failure its name, status and output
#   dravik_fail "windows: the screenshot was not made"    # a failure found by a check: the cause, exit 1

set -o errtrace
trap 'dravik_report_error $? "$BASH_COMMAND" "${BASH_SOURCE[0]:-$0}" "$LINENO"' ERR

dravik_report_error()
{
    echo "$(basename "$3"):$4: \"$2\" failed with exit status $1" >&2
}

dravik_fail()
{
    echo "$1" >&2
    exit 1
}

# dravik_quiet NAME COMMAND...: runs COMMAND with its output kept aside; if it fails, prints NAME, the exit
# status and the last lines of that output on standard error and ends the script with the same status.
dravik_quiet()
{
    local name=$1 log status=0
    shift
    log=$(mktemp "${TMPDIR:-/tmp}/dravik-step.XXXXXX")
    "$@" >"$log" 2>&1 </dev/null || status=$?
    if [ "$status" -ne 0 ]; then
        {
            echo "$name: failed with exit status $status: $*"
            tail -n 30 "$log" | sed 's/^/    /'
        } >&2
        rm -f "$log"
        trap - ERR
        exit "$status"
    fi
    rm -f "$log"
}

# dravik_install PREFIX PACKAGE...: installs from Debian's packages those of PACKAGE that are not installed yet
# (apt-get update first); names what it installs, and the failure if it fails.
dravik_install()
{
    local prefix=$1 package missing=()
    shift
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
    done
    [ ${#missing[@]} -gt 0 ] || return 0
    echo "$prefix: installing ${missing[*]}"
    if [ "$(id -u)" -ne 0 ]; then
        dravik_fail "$prefix: installing ${missing[*]} needs root (run this script as root, or install them first)"
    fi
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq </dev/null ||
        dravik_fail "$prefix: apt-get update failed (see above): cannot install ${missing[*]}"
    apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null ||
        dravik_fail "$prefix: apt-get install failed (see above): ${missing[*]}"
}
