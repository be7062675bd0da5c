# The platform room's tests: the gauge and the Windows-1252 codec.
dravik_add_qt_test(platform_tests
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/platform_tests.cpp
  LIBRARIES platform)
