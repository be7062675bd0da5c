# The connection room's tests: the hidden form offscreen, and CheckConnection on this machine's network and in
# fresh network namespaces (unshare from util-linux, ip from iproute2; skipped where the sandbox forbids them).
find_package(Qt6 6.4 REQUIRED COMPONENTS Network)
dravik_add_qt_test(connection_tests
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/connection_tests.cpp
  LIBRARIES connection Qt6::Network)
