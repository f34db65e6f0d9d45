#!/bin/bash
# A telemetry refresh as the panel runs it, on the main loop one exchange a
# step, beside a raw client's, and the longest main-loop block meanwhile:
# runs panel-action-bench on a private X server with "/dev/ttyUSB0" on
# gateway-sim at the line's pace (--pace), then on a silent one.
#
#   bench/panel_action_bench.sh GATEWAY_SIM PANEL_ACTION_BENCH LAYOUT [COUNT]
set -u
[ $# -ge 3 ] || { echo "usage: panel_action_bench.sh GATEWAY_SIM PANEL_ACTION_BENCH LAYOUT [COUNT]" >&2; exit 2; }
sim=$1 bench=$2 layout=$3 count=${4:-100}
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/lib/start_sim.sh"
sim_workspace panel-action-bench || exit 2
# No accessibility bus on a bare X server; its warning is not a figure.
export NO_AT_BRIDGE=1

echo "| Figure | Measured | Beside it | Ratio | Target | |"
echo "|---|---|---|---|---|---|"
status=0
for mode in paced silent; do
  option=--pace runs=$count
  # A silent refresh takes 1.7 s: a few show the longest block.
  [ $mode = silent ] && option=--silent runs=5
  start_sim "$sim" "$work" $option || exit 2
  "$root/tests/panel/with-xvfb.sh" "$root/scripts/lib/devns.sh" "$slave" -- \
    "$bench" "$layout" "$runs" $mode 2>"$work/err" || {
    rc=$?
    [ $rc -eq 1 ] || { cat "$work/err" >&2; exit 1; }
    status=1
  }
  stop_sim
done
exit $status
