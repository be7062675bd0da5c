# GoogleTest for the Windows build, compiled from the sources that Debian's `googletest` package installs (no
# mingw build of it exists). Afterwards GTest::gtest and GTest::gtest_main exist as in a native build, so test
# programs link them the same way; `find_package(GTest)` is then not needed.
if(NOT TARGET GTest::gtest_main)
  set(DRAVIK_GOOGLETEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest's sources, for the Windows build")
  if(NOT EXISTS ${DRAVIK_GOOGLETEST_SOURCE_DIR}/CMakeLists.txt)
    message(FATAL_ERROR "GoogleTest's sources are not at ${DRAVIK_GOOGLETEST_SOURCE_DIR}: apt-get install googletest")
  endif()
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_disable_pthreads ON CACHE BOOL "" FORCE) # Windows threads, not winpthreads
  add_subdirectory(${DRAVIK_GOOGLETEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  # Its own sources are not held to this project's warning flags.
  foreach(target gtest gtest_main)
    target_compile_options(${target} PRIVATE -w)
  endforeach()
endif()
include(GoogleTest)

# dravik_add_wine_gtest(TARGET [TIMEOUT seconds] [PROPERTIES name value ...]): registers a GoogleTest program of
# the Windows build with CTest, one test per case. The cases are listed when ctest runs (not when the program is
# built: building needs no Wine). A Wine that cannot start the program can print nothing and still exit 0, so
# every test passes only on GoogleTest's own success line, and one test per program checks that the program lists
# its cases at all. Every test has a time limit, after which CTest ends its process.
function(dravik_add_wine_gtest target)
  cmake_parse_arguments(ARG "" "TIMEOUT" "PROPERTIES" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 60)
  endif()
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 120
    PROPERTIES TIMEOUT ${ARG_TIMEOUT} PASS_REGULAR_EXPRESSION "\\[  PASSED  \\] 1 test\\."
               FAIL_REGULAR_EXPRESSION "\\[  FAILED  \\]" ${ARG_PROPERTIES})
  add_test(NAME ${target}.runs_under_wine COMMAND ${target} --gtest_list_tests)
  set_tests_properties(${target}.runs_under_wine PROPERTIES TIMEOUT 120
    PASS_REGULAR_EXPRESSION "[A-Za-z_0-9]+\\.\n  [A-Za-z_0-9]+" ${ARG_PROPERTIES})
endfunction()
