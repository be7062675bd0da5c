#!/usr/bin/env bash
# Makes the release packages in build/packages/: the Linux .deb (dravik, dravik-patch, the desktop entry, the
# icon, the man page) and dravik-VERSION-win32.zip (dravik.exe, dravik-patch.exe, README.txt). Run as root on
# Debian 12; installs what is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/setup.sh
need=()
for package in dpkg-dev g++-mingw-w64-i686-posix binutils-mingw-w64-i686; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || need+=("$package")
done
if [ ${#need[@]} -gt 0 ]; then
  echo "package: installing ${need[*]}"
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${need[@]}" </dev/null
fi

jobs=$(nproc 2>/dev/null || echo 2)
version=$(sed -n 's/^project(Dravik VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
out=$PWD/build/packages
rm -rf "$out"
mkdir -p "$out"

cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release
cmake --build build/release -j "$jobs" --target dravik dravik-patch dravik-patch-man
(cd build/release && cpack -G DEB -B "$out/deb" >/dev/null)
mv "$out"/deb/*.deb "$out/"
rm -rf "$out/deb"

cmake -S . -B build/windows -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-i686.cmake" -DCMAKE_BUILD_TYPE=Release
cmake --build build/windows -j "$jobs" --target dravik dravik-patch
zipdir=$out/dravik-$version-win32
mkdir -p "$zipdir"
cp build/windows/win32/dravik.exe build/windows/win32/dravik-patch.exe "$zipdir/"
sed 's/$/\r/' tools/windows-README.txt >"$zipdir/README.txt"
(cd "$zipdir" && cmake -E tar cf "../dravik-$version-win32.zip" --format=zip dravik.exe dravik-patch.exe README.txt)
rm -rf "$zipdir"

echo "package: made"
ls -l "$out"
