# The terminal library on real pseudo-terminals.
add_executable(terminal_test ${CMAKE_CURRENT_SOURCE_DIR}/terminal/TerminalTest.cpp)
target_include_directories(terminal_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/support)
target_link_libraries(terminal_test PRIVATE servoterminal GTest::gtest_main util pthread)
gtest_discover_tests(terminal_test PROPERTIES LABELS terminal TIMEOUT 30)
