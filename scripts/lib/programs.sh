# Where a build tree keeps each program the scripts run: the one place to
# change when the tree's folders move.
#
#   build_program BUILD NAME   prints the path of program NAME in BUILD
#
# The launchers' copies in the tree (servo-panel-demo, servo-panel-bus) know
# the paths of what they run from CMake itself.
build_program() {
  local build=$1 name=$2
  case $name in
    servo-panel | gateway-sim | servo-gateway | servo-bus-sim) echo "$build/bin/$name" ;;
    servo-panel-demo | servo-panel-bus) echo "$build/launchers/bin/$name" ;;
    *) echo "build_program: no program '$name' in a build tree" >&2; return 2 ;;
  esac
}

# The programs build_program knows, for a usage text.
BUILD_PROGRAMS="servo-panel gateway-sim servo-gateway servo-bus-sim servo-panel-demo servo-panel-bus"

# Configures BUILD for the programs: a fresh tree needs none of the test
# tools, and an existing one keeps the options it was given.
configure_build() {
  local build=$1
  if [ -f "$build/CMakeCache.txt" ]; then
    cmake -S . -B "$build" >/dev/null
  else
    cmake --preset programs -B "$build" >/dev/null
  fi
}
