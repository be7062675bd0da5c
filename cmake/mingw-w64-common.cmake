# What the two Windows toolchain files share; each sets DRAVIK_MINGW_PREFIX (the compilers' target triplet),
# CMAKE_SYSTEM_PROCESSOR and DRAVIK_WINE_LOADER (the Wine loader that runs its executables) before including it.
#
# The -posix compilers are named explicitly: their thread model is the one with std::thread and std::mutex, and
# when the win32-thread compilers are installed too, the plain names point at those. Every executable is linked
# statically, one self-contained file that imports only system DLLs. Tests run through Wine.
set(CMAKE_SYSTEM_NAME Windows)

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

# ctest and GoogleTest's test discovery run the test executables through Wine, by the loader's full path (the
# 64-bit loader started through a link or a name of another shape looks for its 32-bit twin and fails), and by
# tools/windows/run-under-wine.sh, which keeps CTest's pipes from the processes a test leaves behind.
if(EXISTS ${DRAVIK_WINE_LOADER})
  get_filename_component(DRAVIK_RUN_UNDER_WINE ${CMAKE_CURRENT_LIST_DIR}/../tools/windows/run-under-wine.sh ABSOLUTE)
  set(CMAKE_CROSSCOMPILING_EMULATOR /bin/bash ${DRAVIK_RUN_UNDER_WINE} ${DRAVIK_WINE_LOADER})
endif()

# UTF-16 Windows API throughout; no DLL of the compiler's runtime beside the executables, and of the statically
# linked runtime only what is used.
set(CMAKE_C_FLAGS_INIT "-DUNICODE -D_UNICODE -ffunction-sections -fdata-sections")
set(CMAKE_CXX_FLAGS_INIT "-DUNICODE -D_UNICODE -ffunction-sections -fdata-sections")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++ -Wl,--gc-sections ${DRAVIK_MINGW_LINKER_FLAGS}")
