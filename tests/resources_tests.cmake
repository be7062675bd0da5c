# The resources room's tests: the compiled-in banner and icon, and the Windows icon file.
dravik_add_qt_test(resources_tests
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/resources_tests.cpp
  LIBRARIES resources)
target_compile_definitions(resources_tests PRIVATE DRAVIK_RESOURCES_SOURCE_DIR="${PROJECT_SOURCE_DIR}/resources")
