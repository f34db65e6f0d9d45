# The gateway simulator, driven over its pty by the panel's own channel.
set(sim_test_dir ${CMAKE_CURRENT_SOURCE_DIR}/sim)

add_executable(sim_test ${sim_test_dir}/SimProtocolTest.cpp ${sim_test_dir}/SimFaultTest.cpp)
target_include_directories(sim_test PRIVATE ${sim_test_dir} ${CMAKE_CURRENT_SOURCE_DIR}/support)
target_link_libraries(sim_test PRIVATE servolink GTest::gtest_main)
target_compile_definitions(sim_test PRIVATE GATEWAY_SIM_PATH="$<TARGET_FILE:gateway-sim>")
add_dependencies(sim_test gateway-sim)
gtest_discover_tests(sim_test PROPERTIES LABELS sim TIMEOUT 30)
