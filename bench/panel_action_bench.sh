#!/bin/bash
# What the window's feedback adds to an action: runs panel-action-bench on a
# private X server with "/dev/ttyUSB0" on gateway-sim, once with the
# simulator answering at once and once at the real line's pace (--pace).
#
#   bench/panel_action_bench.sh GATEWAY_SIM PANEL_ACTION_BENCH LAYOUT [COUNT]
set -u
[ $# -ge 3 ] || { echo "usage: panel_action_bench.sh GATEWAY_SIM PANEL_ACTION_BENCH LAYOUT [COUNT]" >&2; exit 2; }
sim=$1 bench=$2 layout=$3 count=${4:-200}
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/lib/start_sim.sh"
sim_workspace panel-action-bench || exit 2
# No accessibility bus on a bare X server; its warning is not a figure.
export NO_AT_BRIDGE=1

echo "| Action, line | without the window's feedback | with it | difference |"
echo "|---|---|---|---|"
for pace in "" --pace; do
  # shellcheck disable=SC2086
  start_sim "$sim" "$work" $pace || exit 2
  name="simulator answering at once"
  [ -n "$pace" ] && name="simulator at 115200 8N1 (--pace)"
  "$root/tests/panel/with-xvfb.sh" "$root/scripts/lib/devns.sh" "$slave" -- \
    "$bench" "$layout" "$count" "$name" 2>"$work/err" || { cat "$work/err" >&2; exit 1; }
  stop_sim
done
