# Cross-compiles Dravik for 32-bit Windows with mingw-w64 (Debian's g++-mingw-w64-i686-posix); its executables
# run on every Windows from 7 on, 32- and 64-bit, and under Wine's 32-bit loader (wine32):
#   cmake -S . -B build/windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake
set(CMAKE_SYSTEM_PROCESSOR i686)
set(DRAVIK_MINGW_PREFIX i686-w64-mingw32)
set(DRAVIK_WINE_LOADER /usr/lib/wine/wine)
# The 32-bit process may use up to 4 GiB of address space on a 64-bit Windows (an image of up to 2 GiB is held
# whole).
set(DRAVIK_MINGW_LINKER_FLAGS "-Wl,--large-address-aware")
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
