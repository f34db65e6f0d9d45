# The Debian package, built from a copy of the sources and checked as it
# installs, the launchers of the build tree, and the scripts' own interface.
set(package_dir ${CMAKE_CURRENT_SOURCE_DIR}/package)
find_test_tools(package_missing LINTIAN lintian APPSTREAMCLI appstreamcli
                DPKG_BUILDPACKAGE dpkg-buildpackage)
if(package_missing)
  string(REPLACE ";" ", " package_missing "${package_missing}")
  message(STATUS "The package's test left out: ${package_missing} not installed")
elseif(TARGET wm_close)
  # Builds the package with two jobs of its own beside the rest of the suite.
  add_test(NAME package.deb
           COMMAND ${package_dir}/check_package.sh ${PROJECT_SOURCE_DIR}
                   ${CMAKE_CURRENT_BINARY_DIR}/package ${PROJECT_VERSION} $<TARGET_FILE:wm_close>)
  set_tests_properties(package.deb PROPERTIES LABELS package TIMEOUT 600 PROCESSORS 2
                       ENVIRONMENT JOBS=2)
endif()
add_test(NAME package.udev_rules_check_rejects_faults
         COMMAND ${GUI_TEST_PYTHON} ${package_dir}/check_udev_rules_selftest.py
                 ${package_dir}/check_udev_rules.py ${PROJECT_SOURCE_DIR}/data/70-servo-panel.rules)
set_tests_properties(package.udev_rules_check_rejects_faults PROPERTIES LABELS package)

add_test(NAME scripts.help_and_screenshot_folder
         COMMAND ${package_dir}/check_scripts.sh ${PROJECT_SOURCE_DIR})
set_tests_properties(scripts.help_and_screenshot_folder PROPERTIES LABELS scripts TIMEOUT 120)

# The hints that need root's rights, for root, a user with sudo and one without.
add_test(NAME scripts.root_hints_fit_the_user
         COMMAND ${package_dir}/check_root_hints.sh ${PROJECT_SOURCE_DIR})
set_tests_properties(scripts.root_hints_fit_the_user PROPERTIES LABELS scripts TIMEOUT 60)

# Two scripts building one fresh tree at once; they build with every core.
add_test(NAME scripts.two_runs_share_a_build_tree
         COMMAND ${package_dir}/check_build_lock.sh ${PROJECT_SOURCE_DIR})
set_tests_properties(scripts.two_runs_share_a_build_tree PROPERTIES LABELS scripts TIMEOUT 300
                     PROCESSORS 2)

# cmake --install: refused under a prefix the tree was not configured for;
# staged under DESTDIR, the launchers find what they name.
add_test(NAME package.install_prefix
         COMMAND ${package_dir}/check_install.sh ${CMAKE_COMMAND} ${PROJECT_BINARY_DIR}
                 ${CMAKE_INSTALL_PREFIX})
set_tests_properties(package.install_prefix PROPERTIES LABELS package TIMEOUT 60)

# The build tree's launchers, the scripts the package installs with this
# tree's programs written in, run on a private X server.
if(NOT TARGET wm_close)
  return()
endif()
get_property(launcher_bin GLOBAL PROPERTY servo_panel_launcher_bin)
add_test(NAME launchers.build_tree
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/panel/with-xvfb.sh ${package_dir}/check_launchers.sh
                 ${launcher_bin} $<TARGET_FILE:wm_close>)
set_tests_properties(launchers.build_tree PROPERTIES LABELS launchers TIMEOUT 120)

# The manual pages against the programs' own --help.
add_test(NAME package.manuals_name_every_option
         COMMAND ${package_dir}/check_manuals.sh ${PROJECT_SOURCE_DIR}/docs/man
                 $<TARGET_FILE:servo-panel> $<TARGET_FILE:servo-gateway> $<TARGET_FILE:gateway-sim> $<TARGET_FILE:servo-bus-sim>
                 ${launcher_bin}/servo-panel-demo ${launcher_bin}/servo-panel-bus)
set_tests_properties(package.manuals_name_every_option PROPERTIES LABELS package)
