# The .vkp patch library's tests; included from tests/CMakeLists.txt after find_package(GTest) and
# include(GoogleTest).
add_executable(vkp_tests ${CMAKE_CURRENT_LIST_DIR}/vkp_tests.cpp)
target_link_libraries(vkp_tests PRIVATE vkp GTest::gtest_main)
# The fuzz harness's seeds double as valid patches that every build reads.
target_compile_definitions(vkp_tests PRIVATE DRAVIK_VKP_CORPUS_DIR="${CMAKE_CURRENT_LIST_DIR}/fuzz-corpus/vkp")
gtest_discover_tests(vkp_tests)
