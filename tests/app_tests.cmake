dravik_add_qt_test(app_tests SOURCES app_tests.cpp LIBRARIES app_window connection)
