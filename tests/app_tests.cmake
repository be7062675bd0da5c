dravik_add_qt_test(app_tests SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/app_tests.cpp LIBRARIES app_window connection)
