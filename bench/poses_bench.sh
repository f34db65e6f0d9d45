#!/bin/bash
# A play of the Poses window at the real line's speed: runs poses-bench on a
# private X server with "/dev/ttyUSB0" on gateway-sim --pace with four
# servos, at ids 1 to 4.
#
#   bench/poses_bench.sh GATEWAY_SIM POSES_BENCH LAYOUT
set -u
[ $# -ge 3 ] || { echo "usage: poses_bench.sh GATEWAY_SIM POSES_BENCH LAYOUT" >&2; exit 2; }
sim=$1 bench=$2 layout=$3
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/lib/start_sim.sh"
sim_workspace poses-bench || exit 2
# No accessibility bus on a bare X server; its warning is not a figure.
export NO_AT_BRIDGE=1

start_sim "$sim" "$work" --pace --servo 1 --servo 2 --servo 3 --servo 4 || exit 2
"$root/tests/panel/with-xvfb.sh" "$root/scripts/lib/devns.sh" "$slave" -- \
  "$bench" "$layout" "$work" 2>"$work/err"
status=$?
[ $status -eq 0 ] || cat "$work/err" >&2
exit $status
