# Each fuzz target is built for libFuzzer when SERVO_PANEL_FUZZ is on (clang),
# and as a plain program that replays its seed corpus (corpus/NAME) under CTest.
if(SERVO_PANEL_FUZZ AND NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "SERVO_PANEL_FUZZ needs clang (configure with CXX=clang++)")
endif()

# add_fuzz_target(NAME LABEL SOURCES...): the code under test is compiled
# into the fuzzer itself rather than linked, so every line of it is
# instrumented.
function(add_fuzz_target name label)
  set(sources ${ARGN})
  set(includes ${PROJECT_SOURCE_DIR}/terminal ${PROJECT_SOURCE_DIR}/protocol ${PROJECT_SOURCE_DIR}/line ${PROJECT_SOURCE_DIR}/client
      ${PROJECT_SOURCE_DIR}/panel ${PROJECT_SOURCE_DIR}/gateway ${PROJECT_SOURCE_DIR}/simulators)
  if(SERVO_PANEL_FUZZ)
    add_executable(fuzz_${name} ${sources})
    target_include_directories(fuzz_${name} PRIVATE ${includes})
    target_compile_options(fuzz_${name} PRIVATE
      -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  endif()
  if(SERVO_PANEL_TESTS)
    add_executable(replay_${name} ${sources} ${CMAKE_CURRENT_SOURCE_DIR}/replay_main.cpp)
    target_include_directories(replay_${name} PRIVATE ${includes})
    add_test(NAME fuzz.${name}.corpus
             COMMAND replay_${name} ${CMAKE_CURRENT_SOURCE_DIR}/corpus/${name})
    set_tests_properties(fuzz.${name}.corpus PROPERTIES LABELS "${label};fuzz" TIMEOUT 30)
  endif()
endfunction()

# The panel's reply decoder.
add_fuzz_target(rxpacket client
  ${CMAKE_CURRENT_SOURCE_DIR}/rxpacket_fuzz.cpp ${PROJECT_SOURCE_DIR}/client/DxComm.cpp ${PROJECT_SOURCE_DIR}/client/ReplyDecoder.cpp
  ${PROJECT_SOURCE_DIR}/line/Report.cpp ${PROJECT_SOURCE_DIR}/line/LineObservers.cpp
  ${PROJECT_SOURCE_DIR}/terminal/Clock.cpp ${PROJECT_SOURCE_DIR}/protocol/GatewayFrame.cpp
  ${PROJECT_SOURCE_DIR}/protocol/Instructions.cpp ${PROJECT_SOURCE_DIR}/protocol/ControlTable.cpp)

# What the gateway's and the simulators' fuzz targets are made of.
set(protocol_sources ${PROJECT_SOURCE_DIR}/protocol/ControlTable.cpp
  ${PROJECT_SOURCE_DIR}/protocol/GatewayFrame.cpp ${PROJECT_SOURCE_DIR}/protocol/Instructions.cpp
  ${PROJECT_SOURCE_DIR}/terminal/Clock.cpp)
set(gateway_core_sources)
foreach(source GatewayCore InstructionTable Protocol1 RequestFrame TraceWords)
  list(APPEND gateway_core_sources ${PROJECT_SOURCE_DIR}/gateway/${source}.cpp)
endforeach()
set(simulated_servo_sources)
foreach(source BusDevice SimulatedBus SimulatedServo)
  list(APPEND simulated_servo_sources ${PROJECT_SOURCE_DIR}/simulators/${source}.cpp)
endforeach()

# The gateway's request reader, parser and core, on simulated servos: what a
# client can send it.
add_fuzz_target(request gateway ${CMAKE_CURRENT_SOURCE_DIR}/request_fuzz.cpp
  ${gateway_core_sources} ${simulated_servo_sources} ${protocol_sources})

# servo-gateway's reading of what the bus sends back after a packet.
add_fuzz_target(status gateway ${CMAKE_CURRENT_SOURCE_DIR}/status_fuzz.cpp
  ${PROJECT_SOURCE_DIR}/terminal/Clock.cpp ${PROJECT_SOURCE_DIR}/gateway/OwedStatuses.cpp ${PROJECT_SOURCE_DIR}/gateway/Protocol1.cpp
  ${PROJECT_SOURCE_DIR}/gateway/StatusReader.cpp)

# servo-bus-sim's packet reader and servos: what a master can put on the bus.
add_fuzz_target(instruction simulators ${CMAKE_CURRENT_SOURCE_DIR}/instruction_fuzz.cpp
  ${gateway_core_sources} ${simulated_servo_sources} ${protocol_sources})

# The panel's check of a layout before GtkBuilder reads it, replayed on the
# panel's own layout too.
add_fuzz_target(layout panel ${CMAKE_CURRENT_SOURCE_DIR}/layout_fuzz.cpp
  ${PROJECT_SOURCE_DIR}/panel/LayoutCheck.cpp ${PROJECT_SOURCE_DIR}/panel/LayoutSchema.cpp
  ${PROJECT_SOURCE_DIR}/panel/PanelWidgets.cpp)
foreach(target fuzz_layout replay_layout)
  if(TARGET ${target})
    target_link_libraries(${target} PRIVATE PkgConfig::GLIB2)
  endif()
endforeach()
if(SERVO_PANEL_TESTS)
  add_test(NAME fuzz.layout.shipped
           COMMAND replay_layout ${PROJECT_SOURCE_DIR}/ui/layout_lumo.glade)
  set_tests_properties(fuzz.layout.shipped PROPERTIES LABELS "panel;fuzz" TIMEOUT 30)
endif()
