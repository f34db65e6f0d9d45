# The serial channel and the framed exchange, on real pseudo-terminals.
set(line_dir ${CMAKE_CURRENT_SOURCE_DIR}/line)

# The channel tests see every terminal call through the seams.
add_executable(line_channel_test ${line_dir}/ChannelTest.cpp ${line_dir}/LineSettingsTest.cpp
               ${line_dir}/LineSeams.cpp)
target_link_libraries(line_channel_test PRIVATE servoline GTest::gtest_main util)
target_link_options(line_channel_test PRIVATE
  -Wl,--wrap=tcsetattr -Wl,--wrap=tcgetattr -Wl,--wrap=ioctl -Wl,--wrap=close)
target_include_directories(line_channel_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/support)
gtest_discover_tests(line_channel_test PROPERTIES LABELS line TIMEOUT 30)


add_executable(line_exchange_test ${line_dir}/ExchangeTest.cpp ${line_dir}/LateAndLostTest.cpp
               ${line_dir}/ObserverTest.cpp)
target_link_libraries(line_exchange_test PRIVATE servoline GTest::gmock GTest::gtest_main util)
target_include_directories(line_exchange_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/support)
gtest_discover_tests(line_exchange_test PROPERTIES LABELS line TIMEOUT 30)
