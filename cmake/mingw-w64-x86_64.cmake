# Cross-compiles Dravik for 64-bit Windows with mingw-w64 (Debian's g++-mingw-w64-x86-64-posix); its executables
# run on 64-bit Windows and under Wine's 64-bit loader (wine64), also on a host that runs no 32-bit code:
#   cmake -S . -B build/windows64 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(DRAVIK_MINGW_PREFIX x86_64-w64-mingw32)
set(DRAVIK_WINE_LOADER /usr/lib/wine/wine64)
set(DRAVIK_MINGW_LINKER_FLAGS "")
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
