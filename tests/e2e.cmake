# End-to-end: the real servo-panel on a private X server, in a /dev of its
# own with "/dev/ttyUSB0" on gateway-sim, driven through its accessibility
# tree with real pointer and key events (tests/e2e/panel_driver.py).
#
# Every test method is a CTest test of its own, so they run in parallel; each
# starts its own Xvfb, D-Bus bus, simulator and panel. Debian's Python is
# named outright: it is the one with python3-gi and pyatspi.
if(NOT SERVO_PANEL_DESKTOP_TESTS)
  return()
endif()
set(e2e_python /usr/bin/python3)
set(e2e_dir ${CMAKE_CURRENT_SOURCE_DIR}/e2e)

file(GLOB e2e_modules CONFIGURE_DEPENDS ${e2e_dir}/test_*.py)
foreach(module_path ${e2e_modules})
  # A test method added or renamed registers at the next build.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${module_path})
  get_filename_component(module ${module_path} NAME_WE)
  file(STRINGS ${module_path} e2e_lines REGEX "^class [A-Za-z0-9_]+|^    def test_")
  set(class "")
  foreach(line ${e2e_lines})
    if(line MATCHES "^class ([A-Za-z0-9_]+)")
      set(class ${CMAKE_MATCH_1})
    elseif(line MATCHES "def (test_[A-Za-z0-9_]+)")
      set(method ${CMAKE_MATCH_1})
      string(REGEX REPLACE "^test_" "" short ${module})
      add_test(NAME e2e.${short}.${method}
               COMMAND ${e2e_python} ${module_path} ${class}.${method}
               WORKING_DIRECTORY ${e2e_dir})
      set_tests_properties(e2e.${short}.${method} PROPERTIES
        LABELS e2e
        TIMEOUT 120
        ENVIRONMENT "SERVO_PANEL_BIN=$<TARGET_FILE:servo-panel>;GATEWAY_SIM_BIN=$<TARGET_FILE:gateway-sim>;PYTHONDONTWRITEBYTECODE=1")
    endif()
  endforeach()
endforeach()
