# Procedures, services and remote-procedure waits.
add_executable(kernel_proc_tests
  ${CMAKE_CURRENT_LIST_DIR}/procedure_test.cpp
)
target_link_libraries(kernel_proc_tests PRIVATE sdlcore GTest::gtest_main)
gtest_discover_tests(kernel_proc_tests TEST_PREFIX kernel_proc.)
