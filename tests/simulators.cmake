# gateway-sim, driven over its pty by the panel's own channel: the servos'
# protocol and table, and the faults; servos at any id, model and rate, in
# gateway-sim and on servo-bus-sim's line.
set(simulators_test_dir ${CMAKE_CURRENT_SOURCE_DIR}/simulators)

add_executable(simulators_test ${simulators_test_dir}/SimProtocolTest.cpp
               ${simulators_test_dir}/SimFaultTest.cpp ${simulators_test_dir}/SimServosTest.cpp)
target_include_directories(simulators_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/support)
target_link_libraries(simulators_test PRIVATE servoclient servoprotocol GTest::gtest_main)
target_compile_definitions(simulators_test PRIVATE GATEWAY_SIM_PATH="$<TARGET_FILE:gateway-sim>"
                           BUS_SIM_PATH="$<TARGET_FILE:servo-bus-sim>")
add_dependencies(simulators_test gateway-sim servo-bus-sim)
gtest_discover_tests(simulators_test PROPERTIES LABELS simulators TIMEOUT 30)
