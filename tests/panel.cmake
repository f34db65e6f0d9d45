# The window and start-up: the layout and the desktop entry as data, and the
# real executable, each run on its own X server.
set(panel_dir ${CMAKE_CURRENT_SOURCE_DIR}/panel)
set(gui_layout ${PROJECT_SOURCE_DIR}/ui/layout_lumo.glade)

# Debian's interpreter; the layout check needs only its standard library.
set(GUI_TEST_PYTHON /usr/bin/python3 CACHE FILEPATH "Python 3 for the layout checks")

find_test_tools(gui_missing GTK_BUILDER_TOOL gtk-builder-tool
                DESKTOP_FILE_VALIDATE desktop-file-validate)
if(gui_missing)
  string(REPLACE ";" ", " gui_missing "${gui_missing}")
  message(STATUS "Layout and start-up tests left out: ${gui_missing} not installed")
elseif(SERVO_PANEL_DESKTOP_TESTS)
  # Sends a window the close request a window manager would.
  add_executable(wm_close ${panel_dir}/wm_close.c)
  target_link_libraries(wm_close PRIVATE X11::X11)

  set(gui_tests)
  macro(gui_test name)
    add_test(NAME ${name} COMMAND ${ARGN})
    list(APPEND gui_tests ${name})
  endmacro()

  gui_test(panel.layout.validates ${panel_dir}/with-xvfb.sh ${GTK_BUILDER_TOOL} validate ${gui_layout})
  gui_test(panel.layout.contents ${GUI_TEST_PYTHON} ${panel_dir}/check_layout.py ${gui_layout})
  gui_test(panel.layout.check_rejects_faults ${panel_dir}/check_layout_selftest.sh
           ${GUI_TEST_PYTHON} ${panel_dir}/check_layout.py ${gui_layout})
  gui_test(panel.desktop_entry.validates ${DESKTOP_FILE_VALIDATE}
           ${PROJECT_SOURCE_DIR}/ui/servo-panel.desktop)

  set(startup_args $<TARGET_FILE:servo-panel> $<TARGET_FILE:wm_close> ${gui_layout})
  foreach(case window-from-file restyled-layout built-in-layout malformed-layout
               unreadable-layout layout-without-window1)
    gui_test(panel.startup.${case} ${panel_dir}/with-xvfb.sh ${panel_dir}/startup.sh ${case} ${startup_args})
  endforeach()
  set_tests_properties(panel.startup.built-in-layout PROPERTIES SKIP_RETURN_CODE 77
    ENVIRONMENT PANEL_DATADIR=${CMAKE_INSTALL_FULL_DATADIR}/servo-panel)
  gui_test(panel.startup.handlers-exported ${panel_dir}/startup.sh handlers-exported ${startup_args})
  gui_test(panel.startup.help-and-version ${panel_dir}/startup.sh help-and-version ${startup_args})
  set_tests_properties(panel.startup.help-and-version PROPERTIES ENVIRONMENT PANEL_VERSION=${PROJECT_VERSION})

  set_tests_properties(${gui_tests} PROPERTIES LABELS panel TIMEOUT 60)
endif()

# The panel's words: the status line made from an action's log, alarms,
# units and hints, and the Servos window's, without a window.
add_executable(panel_text_tests ${panel_dir}/PanelTextTest.cpp ${panel_dir}/ServosTextTest.cpp)
target_link_libraries(panel_text_tests PRIVATE paneltext GTest::gtest GTest::gtest_main)
gtest_discover_tests(panel_text_tests PROPERTIES LABELS panel TIMEOUT 30 DISCOVERY_TIMEOUT 30)

# What the panel tells of the line before opening it, and who else has it open.
add_executable(line_facts_tests ${panel_dir}/LineFactsTest.cpp)
target_link_libraries(line_facts_tests PRIVATE linefacts util GTest::gtest GTest::gtest_main)
gtest_discover_tests(line_facts_tests PROPERTIES LABELS panel TIMEOUT 30 DISCOVERY_TIMEOUT 30)

# The live view's data: its ring of samples, the plot's lines, the CSV file.
add_executable(live_data_tests ${panel_dir}/LiveDataTest.cpp ${panel_dir}/SampleCsvTest.cpp)
target_link_libraries(live_data_tests PRIVATE livedata paneltext GTest::gtest GTest::gtest_main)
gtest_discover_tests(live_data_tests PROPERTIES LABELS panel TIMEOUT 30 DISCOVERY_TIMEOUT 30)

# The layout's check before GtkBuilder reads it, and the classes it allows.
add_executable(layout_check_tests ${panel_dir}/LayoutCheckTest.cpp)
target_compile_definitions(layout_check_tests PRIVATE SERVO_PANEL_LAYOUT="${gui_layout}")
target_link_libraries(layout_check_tests PRIVATE layoutcheck PkgConfig::GTK3 GTest::gtest
                      GTest::gtest_main)
gtest_discover_tests(layout_check_tests PROPERTIES LABELS panel TIMEOUT 30 DISCOVERY_TIMEOUT 30)

# The panel's work on servos behind a fake channel, without a window:
# hold-to-turn's order of writes, and the jobs that run on the main loop
# (the scan and the table read among them).
add_executable(panel_action_tests ${panel_dir}/HoldToTurnTest.cpp ${panel_dir}/LineJobTest.cpp
               ${panel_dir}/ServoScanTest.cpp)
target_link_libraries(panel_action_tests PRIVATE panelcore GTest::gtest GTest::gtest_main)
gtest_discover_tests(panel_action_tests PROPERTIES LABELS panel TIMEOUT 30 DISCOVERY_TIMEOUT 30)
