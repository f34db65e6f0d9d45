#!/bin/bash
# Runs a command on a private Xvfb display. The server picks a free display
# itself (-displayfd), so tests can run side by side without racing for one.
set -u

[ $# -ge 1 ] || { echo "usage: with-xvfb.sh COMMAND [ARG...]" >&2; exit 2; }

fifo_dir=$(mktemp -d) || exit 2
mkfifo "$fifo_dir/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$fifo_dir/display" 2>"$fifo_dir/xvfb.log" &
xvfb_pid=$!

stop_server() {
  kill "$xvfb_pid" 2>/dev/null
  wait "$xvfb_pid" 2>/dev/null
  rm -rf "$fifo_dir"
}
trap stop_server EXIT

# The server writes its display number once it accepts connections.
if ! read -r -t 20 display <"$fifo_dir/display" || [ -z "$display" ]; then
  echo "with-xvfb.sh: Xvfb did not start:" >&2
  cat "$fifo_dir/xvfb.log" >&2
  exit 2
fi

DISPLAY=":$display" "$@"
