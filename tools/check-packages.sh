#!/usr/bin/env bash
# Checks the packages that tools/package.sh made: lintian finds nothing in the .deb, the desktop entry is valid,
# the .deb holds what it must, and installs and removes cleanly; each zip holds the two exes and its README.
# Every check that fails says which it is and why on standard error. Run as root on Debian 12; installs lintian
# and desktop-file-utils when they are missing.
#
#   bash tools/package.sh && bash tools/check-packages.sh
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/steps.sh

dravik_install package lintian desktop-file-utils
debs=(build/packages/dravik_*_amd64.deb)
[ -f "${debs[0]}" ] || dravik_fail "package: build/packages holds no dravik_*_amd64.deb (tools/package.sh makes it)"
[ ${#debs[@]} -eq 1 ] || dravik_fail "package: build/packages holds more than one dravik_*_amd64.deb: ${debs[*]}"
deb=${debs[0]}
version=$(sed -n 's/^project(Dravik VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
lintian_output=$(lintian --fail-on error,warning "$deb" 2>&1) ||
    dravik_fail "package: lintian finds faults in $deb:
$lintian_output"
[ -z "$lintian_output" ] || echo "$lintian_output"
desktop-file-validate resources/dravik.desktop ||
    dravik_fail "package: desktop-file-validate finds faults in resources/dravik.desktop (above)"
contents=$(dpkg-deb -c "$deb") || dravik_fail "package: dpkg-deb cannot list $deb"
for file in /usr/bin/dravik /usr/bin/dravik-patch /usr/share/man/man1/dravik.1.gz \
    /usr/share/man/man1/dravik-patch.1.gz /usr/share/applications/dravik.desktop \
    /usr/share/icons/hicolor/32x32/apps/dravik.png /usr/share/doc/dravik/copyright \
    /usr/share/doc/dravik/changelog.gz; do
    grep -q " \.$file\$" <<<"$contents" || dravik_fail "package: $deb does not hold $file"
done
# A dravik that the host has installed already stays as it is: the install and removal are tried only where
# nothing of that name is installed.
if dpkg-query -W -f='${Status}' dravik 2>/dev/null | grep -q 'installed'; then
    echo "package: a dravik package is installed on this host already: $deb is checked, not installed"
else
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "./$deb" </dev/null >/dev/null ||
        dravik_fail "package: installing $deb failed (see above)"
    [ "$(/usr/bin/dravik-patch --version)" = "dravik-patch $version" ] ||
        dravik_fail "package: the installed dravik-patch --version is not dravik-patch $version"
    DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq --purge dravik </dev/null >/dev/null ||
        dravik_fail "package: removing the dravik package failed (see above)"
    if [ -e /usr/bin/dravik-patch ] || [ -e /usr/bin/dravik ]; then
        dravik_fail "package: files are left after removing it"
    fi
    echo "package: $deb installs and removes cleanly"
fi
for arch in win32 win64; do
    zip=build/packages/dravik-$version-$arch.zip
    [ -f "$zip" ] || dravik_fail "package: $zip was not made"
    [ "$(cmake -E tar tf "$zip" | sort | tr '\n' ' ')" = "README.txt dravik-patch.exe dravik.exe " ] ||
        dravik_fail "package: $zip does not hold exactly dravik.exe, dravik-patch.exe and README.txt"
done
echo "package: $deb is clean (lintian), the zips hold dravik.exe, dravik-patch.exe and README.txt"
