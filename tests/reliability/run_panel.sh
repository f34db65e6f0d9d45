#!/bin/bash
# Runs panel_harness on a private X server with "/dev/ttyUSB0" on gateway-sim.
#
#   run_panel.sh GATEWAY_SIM PANEL_HARNESS LAYOUT soak ACTIONS SEED
#       the simulator picks a fault at random for each request (--chaos SEED)
#   run_panel.sh GATEWAY_SIM PANEL_HARNESS LAYOUT entries COUNT SEED
#       a fault-free simulator with --trace; every request it received must
#       be exactly the ping and the write the harness expected, in order
set -u
[ $# -eq 6 ] || { echo "usage: run_panel.sh GATEWAY_SIM PANEL_HARNESS LAYOUT soak|entries COUNT SEED" >&2; exit 2; }
sim=$1 harness=$2 layout=$3 mode=$4 count=$5 seed=$6
root=$(cd "$(dirname "$0")/../.." && pwd)

. "$root/scripts/lib/start_sim.sh"
sim_workspace panel-rel || exit 2

case $mode in
  soak) sim_args=(--chaos "$seed") ;;
  entries) sim_args=(--trace) ;;
  *) echo "run_panel.sh: no mode $mode" >&2; exit 2 ;;
esac
start_sim "$sim" "$work" "${sim_args[@]}" || exit 2

# Every action ends within its exchanges' deadlines; a run far past that hangs.
bound=$(( count * 3 / 2 + 60 ))
timeout --kill-after=5 "$bound" "$root/tests/panel/with-xvfb.sh" \
  "$root/scripts/lib/devns.sh" "$slave" -- "$harness" "$layout" "$mode" "$count" "$seed" \
  >"$work/out" 2>"$work/err"
status=$?
if [ $status -ne 0 ]; then
  [ $status -eq 124 ] && echo "run_panel.sh: $mode did not finish within $bound s (hang)"
  cat "$work/out"
  echo "--- last diagnostics:"
  tail -n 20 "$work/err"
  exit 1
fi

if [ "$mode" = soak ]; then
  cat "$work/out"
  echo "soak: $(wc -l <"$work/err") diagnostic lines from the panel under faults"
  exit 0
fi

grep -o '  <- %[^ ]*' "$work/sim.err" | sed 's/^  <- //' >"$work/received"
grep '^entries:' "$work/err"
if ! cmp -s "$work/out" "$work/received"; then
  echo "entries: the requests on the line differ from those expected (expected < > received):"
  diff "$work/out" "$work/received" | head -n 20
  exit 1
fi
echo "entries: all $(wc -l <"$work/received") requests on the line as expected, nothing else sent"
