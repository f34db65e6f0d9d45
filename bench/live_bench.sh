#!/bin/bash
# The live view at the real line's speed: runs live-bench on a private X
# server with "/dev/ttyUSB0" on gateway-sim --pace.
#
#   bench/live_bench.sh GATEWAY_SIM LIVE_BENCH LAYOUT [--long]
#
# Each rate runs 8 s; resident memory is compared after 10 s and 45 s at 30
# refreshes a second (the ring is full after 34 s), or with --long after 1
# and 10 minutes at 10 a second. Then the Servos window: five scans of every
# id and five reads of a whole control table, with the theme's animations off
# (the targets), then as many with them on (figures only).
set -u
[ $# -ge 3 ] || { echo "usage: live_bench.sh GATEWAY_SIM LIVE_BENCH LAYOUT [--long]" >&2; exit 2; }
sim=$1 bench=$2 layout=$3 long=${4-}
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/lib/start_sim.sh"
sim_workspace live-bench || exit 2
# No accessibility bus on a bare X server; its warning is not a figure.
export NO_AT_BRIDGE=1
memory=(30 10 45)
[ "$long" = --long ] && memory=(10 60 600)

# Servo 200 besides 1 and 2, for the Servos window's scan.
start_sim "$sim" "$work" --pace --servo 1 --servo 2 --servo 200 || exit 2
"$root/tests/panel/with-xvfb.sh" "$root/scripts/lib/devns.sh" "$slave" -- \
  "$bench" "$layout" 8 "${memory[@]}" 2>"$work/err"
status=$?
[ $status -eq 0 ] || cat "$work/err" >&2
exit $status
