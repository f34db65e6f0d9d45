# The gateway simulator, driven over its pty by the panel's own channel.
set(sim_test_dir ${CMAKE_CURRENT_SOURCE_DIR}/sim)

add_executable(sim_test ${sim_test_dir}/SimProtocolTest.cpp ${sim_test_dir}/SimFaultTest.cpp)
target_include_directories(sim_test PRIVATE ${sim_test_dir} ${CMAKE_CURRENT_SOURCE_DIR}/support)
target_link_libraries(sim_test PRIVATE servolink GTest::gtest_main)
target_compile_definitions(sim_test PRIVATE GATEWAY_SIM_PATH="$<TARGET_FILE:gateway-sim>")
add_dependencies(sim_test gateway-sim)
gtest_discover_tests(sim_test PROPERTIES LABELS sim TIMEOUT 30)

# servo-gateway: its codec, end to end against servo-bus-sim, and against a
# bus the test plays itself.
add_executable(servo_gateway_test ${sim_test_dir}/Protocol1Test.cpp
               ${sim_test_dir}/ServoGatewayTest.cpp ${sim_test_dir}/ScriptedBusTest.cpp)
target_include_directories(servo_gateway_test PRIVATE ${sim_test_dir} ${CMAKE_CURRENT_SOURCE_DIR}/support)
target_link_libraries(servo_gateway_test PRIVATE servolink gatewaysim util GTest::gtest_main)
target_compile_definitions(servo_gateway_test PRIVATE
  SERVO_GATEWAY_PATH="$<TARGET_FILE:servo-gateway>" BUS_SIM_PATH="$<TARGET_FILE:servo-bus-sim>"
  GATEWAY_SIM_PATH="$<TARGET_FILE:gateway-sim>")
add_dependencies(servo_gateway_test servo-gateway servo-bus-sim gateway-sim)
gtest_discover_tests(servo_gateway_test PROPERTIES LABELS sim TIMEOUT 60)

# What the three programs share on their own terminal: raw whatever a client
# sets, no echo taken for a request, an orderly end on every stop signal, no
# controlling terminal.
add_executable(front_end_test ${sim_test_dir}/FrontEndTest.cpp)
target_include_directories(front_end_test PRIVATE ${sim_test_dir} ${CMAKE_CURRENT_SOURCE_DIR}/support)
target_link_libraries(front_end_test PRIVATE servolink GTest::gtest_main)
target_compile_definitions(front_end_test PRIVATE
  SERVO_GATEWAY_PATH="$<TARGET_FILE:servo-gateway>" BUS_SIM_PATH="$<TARGET_FILE:servo-bus-sim>"
  GATEWAY_SIM_PATH="$<TARGET_FILE:gateway-sim>")
add_dependencies(front_end_test servo-gateway servo-bus-sim gateway-sim)
gtest_discover_tests(front_end_test PROPERTIES LABELS sim TIMEOUT 60)
