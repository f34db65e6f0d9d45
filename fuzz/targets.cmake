# Each fuzz target is built for libFuzzer when SERVO_PANEL_FUZZ is on (clang),
# and as a plain program that replays its seed corpus (corpus/NAME) under CTest.

# add_fuzz_target(NAME LABEL SOURCE LIBRARIES...): the fuzz target's own
# source, linked with the libraries that hold the code under test, each
# through its own interface. In the fuzz build every library is compiled
# with the fuzzer's coverage and the sanitizers (below), so every line of
# the code under test is instrumented.
function(add_fuzz_target name label source)
  set(libraries ${ARGN})
  if(SERVO_PANEL_FUZZ)
    add_executable(fuzz_${name} ${source})
    target_link_libraries(fuzz_${name} PRIVATE ${libraries})
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  endif()
  if(SERVO_PANEL_TESTS)
    add_executable(replay_${name} ${source} ${CMAKE_CURRENT_SOURCE_DIR}/replay_main.cpp)
    target_link_libraries(replay_${name} PRIVATE ${libraries})
    add_test(NAME fuzz.${name}.corpus
             COMMAND replay_${name} ${CMAKE_CURRENT_SOURCE_DIR}/corpus/${name})
    set_tests_properties(fuzz.${name}.corpus PROPERTIES LABELS "${label};fuzz" TIMEOUT 30)
  endif()
endfunction()

# The panel's reply decoder.
add_fuzz_target(rxpacket client ${CMAKE_CURRENT_SOURCE_DIR}/rxpacket_fuzz.cpp servoclient)

# The gateway's request reader, parser and core, on simulated servos: what a
# client can send it.
add_fuzz_target(request gateway ${CMAKE_CURRENT_SOURCE_DIR}/request_fuzz.cpp simulatedservos)

# servo-gateway's reading of what the bus sends back after a packet.
add_fuzz_target(status gateway ${CMAKE_CURRENT_SOURCE_DIR}/status_fuzz.cpp serialbus)

# servo-bus-sim's packet reader and servos: what a master can put on the bus.
add_fuzz_target(instruction simulators ${CMAKE_CURRENT_SOURCE_DIR}/instruction_fuzz.cpp
  simulatedservos)

# The Poses window's reading of a pose file the user opens.
add_fuzz_target(posefile panel ${CMAKE_CURRENT_SOURCE_DIR}/posefile_fuzz.cpp posedata)

# The panel's check of a layout before GtkBuilder reads it, replayed on the
# panel's own layout too.
add_fuzz_target(layout panel ${CMAKE_CURRENT_SOURCE_DIR}/layout_fuzz.cpp layoutcheck)
if(SERVO_PANEL_TESTS)
  add_test(NAME fuzz.layout.shipped
           COMMAND replay_layout ${PROJECT_SOURCE_DIR}/ui/layout_lumo.glade)
  set_tests_properties(fuzz.layout.shipped PROPERTIES LABELS "panel;fuzz" TIMEOUT 30)
endif()
