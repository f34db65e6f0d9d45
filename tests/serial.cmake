# The serial channel and the framed exchange, on real pseudo-terminals.
set(serial_dir ${CMAKE_CURRENT_SOURCE_DIR}/serial)

# The channel tests see every terminal call through the seams.
add_executable(serial_channel_test ${serial_dir}/ChannelTest.cpp ${serial_dir}/LineSeams.cpp)
target_link_libraries(serial_channel_test PRIVATE servolink GTest::gtest_main util)
target_link_options(serial_channel_test PRIVATE
  -Wl,--wrap=tcsetattr -Wl,--wrap=tcgetattr -Wl,--wrap=ioctl -Wl,--wrap=close)
target_include_directories(serial_channel_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/support)
gtest_discover_tests(serial_channel_test PROPERTIES LABELS serial TIMEOUT 30)


add_executable(serial_exchange_test ${serial_dir}/ExchangeTest.cpp)
target_link_libraries(serial_exchange_test PRIVATE servolink GTest::gmock GTest::gtest_main util)
target_include_directories(serial_exchange_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/support)
gtest_discover_tests(serial_exchange_test PROPERTIES LABELS serial TIMEOUT 30)
