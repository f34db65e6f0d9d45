# Reliability: the exchange under random streams from the line, and the
# panel's own actions under a faulty gateway and bad entry texts. The long
# forms run from scripts/soak; these are quick ones for every test run.
set(reliability_dir ${CMAKE_CURRENT_SOURCE_DIR}/reliability)

add_executable(exchange_fuzz ${reliability_dir}/ExchangeFuzz.cpp)
target_link_libraries(exchange_fuzz PRIVATE servoline util)
add_test(NAME reliability.exchange_fuzz COMMAND exchange_fuzz 3 1)
set_tests_properties(reliability.exchange_fuzz PROPERTIES LABELS reliability TIMEOUT 60)

# The panel's own handlers, called directly, on a private X server with
# "/dev/ttyUSB0" on gateway-sim (run_panel.sh).
if(NOT SERVO_PANEL_DESKTOP_TESTS)
  return()
endif()
add_executable(panel_harness ${reliability_dir}/PanelHarness.cpp)
target_link_libraries(panel_harness PRIVATE panelwindow)
set(panel_run ${reliability_dir}/run_panel.sh $<TARGET_FILE:gateway-sim>
    $<TARGET_FILE:panel_harness> ${PROJECT_SOURCE_DIR}/ui/layout_lumo.glade)
add_test(NAME reliability.panel.soak COMMAND ${panel_run} soak 150 1)
add_test(NAME reliability.panel.entries COMMAND ${panel_run} entries 200 1)
set_tests_properties(reliability.panel.soak reliability.panel.entries
                     PROPERTIES LABELS reliability TIMEOUT 120)
if(SERVO_PANEL_SANITIZE)
  # Freed memory sits in ASan's quarantine, 256 MB of it by default, so the
  # soak's resident size would grow with every allocation until that is
  # full; a small quarantine leaves the check to what is really kept, and
  # LeakSanitizer still finds what is lost.
  set_property(TEST reliability.panel.soak reliability.panel.entries APPEND PROPERTY ENVIRONMENT
    "LSAN_OPTIONS=suppressions=${reliability_dir}/lsan-gtk.supp:print_suppressions=0"
    "ASAN_OPTIONS=quarantine_size_mb=8")
endif()
