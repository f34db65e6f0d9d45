# The gateway client against a recording fake channel.
add_executable(gateway_tests
  ${CMAKE_CURRENT_SOURCE_DIR}/gateway/RequestTest.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/gateway/DecoderTest.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/gateway/OperationTest.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/gateway/ReportTest.cpp)
target_include_directories(gateway_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/gateway)
target_link_libraries(gateway_tests PRIVATE servolink GTest::gtest GTest::gtest_main)
gtest_discover_tests(gateway_tests
  PROPERTIES LABELS gateway TIMEOUT 30
  DISCOVERY_TIMEOUT 30)

# Every operation through the real channel against the simulator.
add_executable(gateway_sim_tests ${CMAKE_CURRENT_SOURCE_DIR}/gateway/SimEndToEndTest.cpp)
target_include_directories(gateway_sim_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/support)
target_link_libraries(gateway_sim_tests PRIVATE servolink GTest::gtest GTest::gtest_main)
target_compile_definitions(gateway_sim_tests PRIVATE GATEWAY_SIM_PATH="$<TARGET_FILE:gateway-sim>")
add_dependencies(gateway_sim_tests gateway-sim)
gtest_discover_tests(gateway_sim_tests
  PROPERTIES LABELS gateway TIMEOUT 30
  DISCOVERY_TIMEOUT 30)
