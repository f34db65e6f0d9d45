#!/bin/bash
# The layout's check beside the panel's whole start-up: runs startup-bench on
# a private X server, which launches servo-panel RUNS times on LAYOUT.
#
#   bench/startup_bench.sh SERVO_PANEL STARTUP_BENCH LAYOUT [RUNS]
set -u
[ $# -ge 3 ] || { echo "usage: startup_bench.sh SERVO_PANEL STARTUP_BENCH LAYOUT [RUNS]" >&2; exit 2; }
panel=$1 bench=$2 layout=$3 runs=${4:-10}
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tests/panel/with-xvfb.sh" "$bench" "$panel" "$layout" "$runs"
