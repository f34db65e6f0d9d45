# Each fuzz target is built for libFuzzer when SERVO_PANEL_FUZZ is on (clang),
# and as a plain program that replays its seed corpus under CTest.
set(rxpacket_sources
  ${CMAKE_CURRENT_SOURCE_DIR}/rxpacket_fuzz.cpp
  ${PROJECT_SOURCE_DIR}/src/DxComm.cpp)

if(SERVO_PANEL_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "SERVO_PANEL_FUZZ needs clang (configure with CXX=clang++)")
  endif()
  # The decoder is compiled here with the sanitizers rather than linked from
  # servolink, so every line of it is instrumented.
  add_executable(fuzz_rxpacket ${rxpacket_sources})
  target_include_directories(fuzz_rxpacket PRIVATE ${PROJECT_SOURCE_DIR}/src)
  target_compile_options(fuzz_rxpacket PRIVATE
    -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_link_options(fuzz_rxpacket PRIVATE -fsanitize=fuzzer,address,undefined)
endif()

if(SERVO_PANEL_TESTS)
  add_executable(replay_rxpacket ${rxpacket_sources} ${CMAKE_CURRENT_SOURCE_DIR}/replay_main.cpp)
  target_include_directories(replay_rxpacket PRIVATE ${PROJECT_SOURCE_DIR}/src)
  add_test(NAME fuzz.rxpacket.corpus
           COMMAND replay_rxpacket ${CMAKE_CURRENT_SOURCE_DIR}/corpus/rxpacket)
  set_tests_properties(fuzz.rxpacket.corpus PROPERTIES LABELS "gateway;fuzz" TIMEOUT 30)
endif()

# The simulator's request reader, parser and gateway: what a client can send it.
set(request_sources ${CMAKE_CURRENT_SOURCE_DIR}/request_fuzz.cpp)
if(SERVO_PANEL_FUZZ)
  add_executable(fuzz_request ${request_sources}
    ${PROJECT_SOURCE_DIR}/sim/ControlTable.cpp ${PROJECT_SOURCE_DIR}/sim/Frame.cpp
    ${PROJECT_SOURCE_DIR}/sim/Gateway.cpp)
  target_include_directories(fuzz_request PRIVATE ${PROJECT_SOURCE_DIR}/sim ${PROJECT_SOURCE_DIR}/src)
  target_compile_options(fuzz_request PRIVATE
    -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_link_options(fuzz_request PRIVATE -fsanitize=fuzzer,address,undefined)
endif()

if(SERVO_PANEL_TESTS)
  add_executable(replay_request ${request_sources} ${CMAKE_CURRENT_SOURCE_DIR}/replay_main.cpp)
  target_link_libraries(replay_request PRIVATE gatewaysim)
  add_test(NAME fuzz.request.corpus
           COMMAND replay_request ${CMAKE_CURRENT_SOURCE_DIR}/corpus/request)
  set_tests_properties(fuzz.request.corpus PROPERTIES LABELS "sim;fuzz" TIMEOUT 30)
endif()
