#!/bin/bash
# The build tree's servo-panel-demo and servo-panel-bus, the very scripts the
# package installs with other paths written in, run as a user runs them:
# the panel's window shows with its /dev/ttyUSB0 on the simulator or the
# gateway, closing it stops everything the launcher started and leaves no
# scratch folder; a gateway that ends closes the panel with a line saying
# so, and a bus adapter unplugged under it does not; a refused user namespace is one line before anything starts; a
# program that does not start is named after its own message; a bad command
# line is one line and status 2.
#   check_launchers.sh BIN_DIR WM_CLOSE     (on $DISPLAY: run under with-xvfb.sh)
# The cases run as an unprivileged user in a user namespace, so the launcher
# makes the panel's /dev the way it does for every user but root; the demo
# runs as root too.
set -u

[ $# -eq 2 ] || { echo "usage: check_launchers.sh BIN_DIR WM_CLOSE" >&2; exit 2; }
bin=$1 wm_close=$2
work=$(mktemp -d) || exit 2
launcher_pid="" bus_pid=""
cleanup() {
  [ -n "$launcher_pid" ] && kill "$launcher_pid" 2>/dev/null
  [ -n "$bus_pid" ] && kill "$bus_pid" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
# No accessibility bus on a bare X server; keep its warning out of stderr.
export NO_AT_BRIDGE=1

failures=0
fail() {
  echo "FAIL ($case_name): $*" >&2
  for f in out err; do
    [ -s "$work/$f" ] && { echo "--- launcher std$f:"; cat "$work/$f"; } >&2
  done
  failures=$((failures + 1))
}

# How a case runs the launcher: as root (or as root of a user namespace, for
# a user who is not), as an ordinary user of one, or as a user who may make
# exactly one user namespace: the one it runs in. Each execs the launcher,
# so that $launcher_pid is the launcher's own.
start_launcher() {
  local how=$1 prefix=()
  panel="" started=""
  shift
  case $how in
    as_root) [ "$(id -u)" -eq 0 ] || prefix=(unshare --user --map-root-user --) ;;
    as_user) prefix=(unshare --user --map-user=4242 --map-group=4242 --) ;;
    as_user_without_namespaces)
      prefix=(unshare --user --map-root-user -- /bin/sh -c
        'echo 1 >/proc/sys/user/max_user_namespaces && exec unshare --user --map-user=4242 --map-group=4242 -- "$@"'
        sh) ;;
  esac
  mkdir -p "$work/tmp"
  TMPDIR=$work/tmp "${prefix[@]}" "$@" >"$work/out" 2>"$work/err" </dev/null &
  launcher_pid=$!
}

# Waits for the launcher to end, ten seconds at most; $status is its status.
wait_launcher() {
  local _
  for _ in $(seq 100); do
    kill -0 "$launcher_pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$launcher_pid" 2>/dev/null; then
    fail "the launcher still runs 10 s later"
    kill "$launcher_pid"
  fi
  status=0
  wait "$launcher_pid" || status=$?
  launcher_pid=""
}

# The panel's window and process, and the programs the launcher started
# beside it ($started: their process ids).
expect_panel_on() {
  local what=$1 line
  window=$(timeout 20 xdotool search --sync --onlyvisible --name '^Servo panel$' 2>/dev/null | head -n 1)
  [ -n "$window" ] || { fail "no window titled 'Servo panel'"; return 1; }
  panel=$(xdotool getwindowpid "$window")
  started=$(ps -o pid= --ppid "$launcher_pid" | grep -vx " *$panel")
  # The launcher's line names the terminal the panel's /dev/ttyUSB0 must lead to.
  line=$(sed -n "s|^==> $what .*, its terminal \(/dev/pts/[0-9]*\)\$|\1|p; s|^==> $what.* on \(/dev/pts/[0-9]*\)\$|\1|p" \
    "$work/out" | head -n 1)
  [ -n "$line" ] || { fail "no line '==> $what ... on /dev/pts/N'"; return 1; }
  [ "$(readlink "/proc/$panel/root/dev/ttyUSB0")" = "$line" ] ||
    { fail "the panel's /dev/ttyUSB0 leads to '$(readlink "/proc/$panel/root/dev/ttyUSB0")', not $line"; return 1; }
  [ "$(stat -L -c %t:%T "/proc/$panel/root/dev/null")" = "1:3" ] ||
    fail "the panel's /dev has no /dev/null"
  [ "$(readlink "/proc/$panel/ns/mnt")" != "$(readlink /proc/self/ns/mnt)" ] ||
    fail "the panel shares this mount namespace"
}

# Nothing the launcher started is left, nor its scratch folder.
expect_all_gone() {
  local pid
  for pid in $panel $started; do
    kill -0 "$pid" 2>/dev/null && { fail "process $pid ($(cat "/proc/$pid/comm")) is still there"; kill "$pid"; }
  done
  [ -z "$(ls -A "$work/tmp")" ] || fail "left in TMPDIR: $(ls -A "$work/tmp")"
}

expect_one_line() {
  local want_status=$1 says=$2
  [ "$status" -eq "$want_status" ] || fail "status $status, expected $want_status"
  if [ "$(wc -l <"$work/err")" -ne 1 ] || ! grep -q -- "$says" "$work/err"; then
    fail "expected one line on stderr saying '$says'"
  fi
}

real_dev_before=$(ls -A /dev)

# Closing the window ends the run with status 0.
for case_name in "demo as_root" "demo as_user" "bus-sim as_user"; do
  how=${case_name#* }
  case $case_name in
    demo*) start_launcher "$how" "$bin/servo-panel-demo" -- --absent 2; what="gateway-sim" ;;
    bus*) start_launcher "$how" "$bin/servo-panel-bus" --sim --trace -- --pace; what="servo-gateway" ;;
  esac
  if expect_panel_on "$what"; then
    "$wm_close" "$window" || fail "could not send WM_DELETE_WINDOW"
    wait_launcher
    [ "$status" -eq 0 ] || fail "status $status after the window closed, expected 0"
    expect_all_gone
  fi
  [ -n "$launcher_pid" ] && { kill "$launcher_pid"; wait "$launcher_pid"; launcher_pid=""; }
done

# The gateway ending closes the panel, with a line after the gateway's own.
case_name="bus-sim gateway ends"
start_launcher as_user "$bin/servo-panel-bus" --sim
if expect_panel_on servo-gateway; then
  gateway=$(for pid in $started; do [ "$(cat "/proc/$pid/comm")" = servo-gateway ] && echo "$pid"; done)
  if [ -n "$gateway" ]; then
    kill "$gateway"
    wait_launcher
    expect_one_line 1 "^servo-panel-bus: servo-gateway ended with status 0 .*closing the panel"
    expect_all_gone
  else
    fail "no servo-gateway among the launcher's processes"
  fi
fi
[ -n "$launcher_pid" ] && { kill "$launcher_pid"; wait "$launcher_pid"; launcher_pid=""; }

# An adapter unplugged under the panel, and plugged in again: servo-gateway
# waits for it and the panel stays open. The adapter is servo-bus-sim behind
# a link, as udev gives one; the launcher runs the same servo-bus-sim.
case_name="bus unplugged and back"
bus_sim=$(sed -n "s/^servo_bus_sim='\(.*\)'\$/\1/p" "$bin/servo-panel-bus")
bus_link=$work/ttyUSB-bus
plug_bus() {
  "$bus_sim" --link "$bus_link" >/dev/null 2>&1 &
  bus_pid=$!
  timeout 5 sh -c 'until [ -e "$1" ]; do sleep 0.05; done' sh "$bus_link" ||
    fail "servo-bus-sim made no link at $bus_link"
}
# Waits up to five seconds for the launcher's standard error to say $1.
await_said() {
  timeout 5 sh -c 'until grep -qF -- "$1" "$2"; do sleep 0.05; done' sh "$1" "$work/err" ||
    fail "no line saying '$1'"
}
plug_bus
start_launcher as_root "$bin/servo-panel-bus" --bus "$bus_link"
if expect_panel_on servo-gateway; then
  kill "$bus_pid"; wait "$bus_pid"; bus_pid=""
  await_said "servo-gateway: the bus line $bus_link went away"
  plug_bus
  await_said "servo-gateway: the bus line $bus_link is back"
  kill -0 "$launcher_pid" 2>/dev/null || fail "the launcher ended while the bus was out"
  kill -0 "$panel" 2>/dev/null || fail "the panel closed while the bus was out"
  "$wm_close" "$window" || fail "could not send WM_DELETE_WINDOW"
  wait_launcher
  [ "$status" -eq 0 ] || fail "status $status after the window closed, expected 0"
  expect_all_gone
fi
[ -n "$launcher_pid" ] && { kill "$launcher_pid"; wait "$launcher_pid"; launcher_pid=""; }
[ -n "$bus_pid" ] && { kill "$bus_pid"; wait "$bus_pid"; bus_pid=""; }

# Refused user namespaces: one line that says what to run instead, and
# nothing started.
case_name="no user namespaces"
start_launcher as_user_without_namespaces "$bin/servo-panel-demo" -- --silent
wait_launcher
# As root would be asked for by this user: sudo where there is one, else su.
if command -v sudo >/dev/null 2>&1; then as_root="sudo " root_end=""; else as_root="su -c '" root_end="'"; fi
expect_one_line 1 "^servo-panel-demo: the panel cannot get a /dev/ttyUSB0 of its own: .*run: $as_root.*servo-panel-demo -- --silent$root_end\$"
[ -s "$work/out" ] && fail "it started something: $(cat "$work/out")"
expect_all_gone

# A program that does not start: its own message, then the launcher's line,
# status 1, and nothing left behind.
while IFS='|' read -r case_name says args; do
  # shellcheck disable=SC2086
  start_launcher as_user "$bin"/$args
  wait_launcher
  [ "$status" -eq 1 ] || fail "status $status, expected 1"
  tail -n 1 "$work/err" | grep -q -- "$says" || fail "the last line does not say '$says'"
  expect_all_gone
done <<'EOF'
demo, a simulator option gateway-sim refuses|^servo-panel-demo: gateway-sim did not start (status 2); see its message above$|servo-panel-demo -- --no-such-fault
bus, an adapter that is not there|^servo-panel-bus: servo-gateway did not start on /nonexistent/ttyUSB9 (status 1)|servo-panel-bus --bus /nonexistent/ttyUSB9
EOF

# Bad command lines: one line, status 2, before anything starts.
while IFS='|' read -r case_name says args; do
  # shellcheck disable=SC2086
  start_launcher as_user "$bin"/$args
  wait_launcher
  expect_one_line 2 "$says"
  [ -s "$work/out" ] && fail "it started something: $(cat "$work/out")"
done <<'EOF'
demo, an option of the simulator before --|unknown option '--absent'|servo-panel-demo --absent 2
bus, neither --bus nor --sim|--bus DEVICE is needed|servo-panel-bus --trace
bus, both --bus and --sim|exclude each other|servo-panel-bus --sim --bus /dev/null
bus, simulator options without --sim|need --sim|servo-panel-bus --bus /dev/null -- --pace
bus, --baud without a rate|--baud needs a rate|servo-panel-bus --sim --baud
EOF

case_name="the machine's /dev"
[ "$(ls -A /dev)" = "$real_dev_before" ] || fail "the machine's /dev changed"
[ "$failures" -eq 0 ] || { echo "$failures launcher check(s) failed" >&2; exit 1; }
echo "ok: the launchers start, close, stop what they started, and refuse in one line"
