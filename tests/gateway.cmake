# servo-gateway: its packet codec, end to end against servo-bus-sim, against
# a bus the test plays itself, an adapter unplugged and plugged in again, and
# the three programs' command lines.
set(gateway_test_dir ${CMAKE_CURRENT_SOURCE_DIR}/gateway)

add_executable(servo_gateway_test ${gateway_test_dir}/CommandLineTest.cpp
               ${gateway_test_dir}/Protocol1Test.cpp ${gateway_test_dir}/ScriptedBusTest.cpp
               ${gateway_test_dir}/ServoGatewayTest.cpp ${gateway_test_dir}/UnpluggedBusTest.cpp)
target_include_directories(servo_gateway_test PRIVATE ${gateway_test_dir}
                           ${CMAKE_CURRENT_SOURCE_DIR}/support)
target_link_libraries(servo_gateway_test PRIVATE servoclient gatewaycore util GTest::gtest_main)
target_compile_definitions(servo_gateway_test PRIVATE
  SERVO_GATEWAY_PATH="$<TARGET_FILE:servo-gateway>" BUS_SIM_PATH="$<TARGET_FILE:servo-bus-sim>"
  GATEWAY_SIM_PATH="$<TARGET_FILE:gateway-sim>")
add_dependencies(servo_gateway_test servo-gateway servo-bus-sim gateway-sim)
gtest_discover_tests(servo_gateway_test PROPERTIES LABELS gateway TIMEOUT 60)

# A bus transaction's record, in the test's own process, on a bus it plays.
add_executable(bus_transaction_test ${gateway_test_dir}/BusTransactionTest.cpp)
target_include_directories(bus_transaction_test PRIVATE ${gateway_test_dir}
                           ${CMAKE_CURRENT_SOURCE_DIR}/support)
target_link_libraries(bus_transaction_test PRIVATE serialbus servoclient GTest::gtest_main)
gtest_discover_tests(bus_transaction_test PROPERTIES LABELS gateway TIMEOUT 60)

# servo-gateway --scan across every common rate: a sweep waits out each
# silent id's transaction timeout, so the one run takes about half a minute.
add_executable(bus_scan_test ${gateway_test_dir}/ScanTest.cpp)
target_include_directories(bus_scan_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/support)
target_link_libraries(bus_scan_test PRIVATE GTest::gtest_main)
target_compile_definitions(bus_scan_test PRIVATE
  SERVO_GATEWAY_PATH="$<TARGET_FILE:servo-gateway>" BUS_SIM_PATH="$<TARGET_FILE:servo-bus-sim>")
add_dependencies(bus_scan_test servo-gateway servo-bus-sim)
gtest_discover_tests(bus_scan_test PROPERTIES LABELS gateway TIMEOUT 120)

# What the three programs share on their own terminal: raw whatever a client
# sets, no echo taken for a request, an orderly end on every stop signal, no
# controlling terminal.
add_executable(front_end_test ${gateway_test_dir}/FrontEndTest.cpp)
target_include_directories(front_end_test PRIVATE ${gateway_test_dir}
                           ${CMAKE_CURRENT_SOURCE_DIR}/support)
target_link_libraries(front_end_test PRIVATE servoclient servoprotocol GTest::gtest_main)
target_compile_definitions(front_end_test PRIVATE
  SERVO_GATEWAY_PATH="$<TARGET_FILE:servo-gateway>" BUS_SIM_PATH="$<TARGET_FILE:servo-bus-sim>"
  GATEWAY_SIM_PATH="$<TARGET_FILE:gateway-sim>")
add_dependencies(front_end_test servo-gateway servo-bus-sim gateway-sim)
gtest_discover_tests(front_end_test PROPERTIES LABELS gateway TIMEOUT 60)

# servo-gateway is built without the simulators: no servo model, no faults.
if(CMAKE_NM)
  add_test(NAME gateway.links_no_simulator_code
           COMMAND ${gateway_test_dir}/check_no_simulator_code.sh ${CMAKE_NM}
                   $<TARGET_FILE:servo-gateway>)
  set_tests_properties(gateway.links_no_simulator_code PROPERTIES LABELS gateway TIMEOUT 30)
else()
  message(STATUS "No nm: the check that servo-gateway carries no simulator code is left out")
endif()
