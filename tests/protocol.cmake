# The control table, status flags and frame encoding both sides share.
add_executable(protocol_tests ${CMAKE_CURRENT_SOURCE_DIR}/protocol/ProtocolTest.cpp)
target_link_libraries(protocol_tests PRIVATE servoprotocol GTest::gtest GTest::gtest_main)
gtest_discover_tests(protocol_tests PROPERTIES LABELS protocol TIMEOUT 30)
