#!/usr/bin/env bash
# Makes the release packages in build/packages/: the Linux .deb (dravik, dravik-patch, the desktop entry, the
# icon, the man pages, the copyright file and the changelog), dravik-VERSION-win32.zip (the 32-bit build: every
# Windows from 7 on) and dravik-VERSION-win64.zip (the 64-bit build: 64-bit Windows), each zip with dravik.exe,
# dravik-patch.exe and README.txt. Run as root on Debian 12; installs what is missing.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/steps.sh

bash tools/setup.sh
dravik_install package dpkg-dev g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix

jobs=$(nproc 2>/dev/null || echo 2)
version=$(sed -n 's/^project(Dravik VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || dravik_fail "package: no version found in CMakeLists.txt's project()"
out=$PWD/build/packages
rm -rf "$out"
mkdir -p "$out"

cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release >/dev/null ||
    dravik_fail "package: configuring build/release failed (see above)"
cmake --build build/release -j "$jobs" --target dravik dravik-patch dravik-patch-man dravik-man dravik-changelog ||
    dravik_fail "package: building the Linux programs failed (see above)"
dravik_quiet "package: making the .deb (cpack)" bash -c 'cd build/release && cpack -G DEB -B "$1/deb"' - "$out"
mv "$out"/deb/*.deb "$out/"
rm -rf "$out/deb"

# zip ARCH FOLDER TOOLCHAIN
for entry in "win64 build/windows64 mingw-w64-x86_64" "win32 build/windows mingw-w64-i686"; do
    read -r name folder toolchain <<<"$entry"
    cmake -S . -B "$folder" -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/$toolchain.cmake" -DCMAKE_BUILD_TYPE=Release \
        >/dev/null || dravik_fail "package ($name): configuring $folder failed (see above)"
    cmake --build "$folder" -j "$jobs" --target dravik dravik-patch ||
        dravik_fail "package ($name): building $folder failed (see above)"
    zipdir=$out/dravik-$version-$name
    mkdir -p "$zipdir"
    for exe in dravik.exe dravik-patch.exe; do
        # Each program lies in the folder of its room: win32/ for the window, cli/ or win32/ for the tool.
        found=$(find "$folder/win32" "$folder/cli" -maxdepth 1 -name "$exe" -type f 2>/dev/null | head -n 1)
        [ -n "$found" ] || dravik_fail "package ($name): $exe was not built in $folder"
        cp "$found" "$zipdir/"
    done
    sed 's/$/\r/' tools/windows-README.txt >"$zipdir/README.txt"
    (cd "$zipdir" && cmake -E tar cf "../dravik-$version-$name.zip" --format=zip dravik.exe dravik-patch.exe README.txt) ||
        dravik_fail "package ($name): making the zip failed (see above)"
    rm -rf "$zipdir"
done

echo "package: made"
ls -l "$out"
