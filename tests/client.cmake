# The gateway client against a recording fake channel.
add_executable(client_tests
  ${CMAKE_CURRENT_SOURCE_DIR}/client/RequestTest.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/client/DecoderTest.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/client/OperationTest.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/client/ReportTest.cpp)
target_include_directories(client_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/client)
target_link_libraries(client_tests PRIVATE servoclient GTest::gtest GTest::gtest_main)
gtest_discover_tests(client_tests
  PROPERTIES LABELS client TIMEOUT 30
  DISCOVERY_TIMEOUT 30)

# Every operation through the real channel against the simulator.
add_executable(client_sim_tests ${CMAKE_CURRENT_SOURCE_DIR}/client/SimEndToEndTest.cpp)
target_include_directories(client_sim_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/support)
target_link_libraries(client_sim_tests PRIVATE servoclient GTest::gtest GTest::gtest_main)
target_compile_definitions(client_sim_tests PRIVATE GATEWAY_SIM_PATH="$<TARGET_FILE:gateway-sim>")
add_dependencies(client_sim_tests gateway-sim)
gtest_discover_tests(client_sim_tests
  PROPERTIES LABELS client TIMEOUT 30
  DISCOVERY_TIMEOUT 30)
