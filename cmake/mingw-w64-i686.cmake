# Cross-compiles Dravik for 32-bit Windows with mingw-w64 (Debian's g++-mingw-w64-i686-posix):
#   cmake -S . -B build/windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake
#
# The -posix compilers are named explicitly: their thread model is the one with std::thread and std::mutex, and
# when the win32-thread compilers are installed too, the plain names point at those. Every executable is linked
# statically, one self-contained file that imports only system DLLs. Tests run through Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(DRAVIK_MINGW_PREFIX i686-w64-mingw32)
set(CMAKE_C_COMPILER ${DRAVIK_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${DRAVIK_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${DRAVIK_MINGW_PREFIX}-windres)
set(CMAKE_AR ${DRAVIK_MINGW_PREFIX}-gcc-ar-posix CACHE FILEPATH "Archiver")
set(CMAKE_RANLIB ${DRAVIK_MINGW_PREFIX}-gcc-ranlib-posix CACHE FILEPATH "Archive indexer")

set(CMAKE_FIND_ROOT_PATH /usr/${DRAVIK_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# ctest and GoogleTest's test discovery run the test executables through Wine.
find_program(DRAVIK_WINE_PROGRAM NAMES wine)
if(DRAVIK_WINE_PROGRAM)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${DRAVIK_WINE_PROGRAM})
endif()

# UTF-16 Windows API throughout; no DLL of the compiler's runtime beside the executables, and of the statically
# linked runtime only what is used; the 32-bit process may use up to 4 GiB of address space on a 64-bit Windows
# (an image of up to 2 GiB is held whole).
set(CMAKE_C_FLAGS_INIT "-DUNICODE -D_UNICODE -ffunction-sections -fdata-sections")
set(CMAKE_CXX_FLAGS_INIT "-DUNICODE -D_UNICODE -ffunction-sections -fdata-sections")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++ -Wl,--large-address-aware -Wl,--gc-sections")
