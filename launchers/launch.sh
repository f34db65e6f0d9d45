# Shared by servo-panel-demo and servo-panel-bus: the checks before a start,
# the programs they start and stop, and the panel in a /dev of its own.
# Sourced once the launcher has set:
#   me                its name, the first word of each line it writes
#   devns             the program that runs the panel in its own /dev
#   panel_dir         the panel's working directory (empty: the caller's)
#   apparmor_profile  the AppArmor profile that lets devns make user
#                     namespaces where they are restricted (empty: none)

launch_tmp=""
panel_pid="" gateway_pid="" sim_pid=""

say() { echo "$me: $*" >&2; }

need_display() {
  [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ] && return 0
  say "no display (DISPLAY and WAYLAND_DISPLAY are unset); run it from your desktop session"
  exit 1
}

# Prints COMMANDs, joined by &&, as the user running this gets root's rights
# for them: as they are for root, each after sudo where sudo is installed,
# and else all through su, which a Debian machine without sudo has. The
# scripts of a checkout have the same in scripts/lib/deps.sh.
root_command() {
  local joined="" prefix="" c
  [ "$(id -u)" -ne 0 ] && command -v sudo >/dev/null 2>&1 && prefix="sudo "
  for c in "$@"; do joined+="${joined:+ && }$prefix$c"; done
  if [ "$(id -u)" -ne 0 ] && [ -z "$prefix" ]; then
    joined="su -c '${joined//\'/\'\\\'\'}'"
  fi
  printf '%s\n' "$joined"
}

# Prints how to run this launcher again, as a command line.
launch_self() {
  local self=$0
  [ "$(command -v "$me" 2>/dev/null)" = "$0" ] && self=$me
  printf '%s' "$self"
  [ $# -gt 0 ] && printf ' %q' "$@"
  return 0
}

# Ends with one line that says why the panel cannot have a /dev of its own
# here and what to run instead, unless it can. ARGS are the launcher's own,
# for the command given.
need_private_dev() {
  local why cause fix instead sys=/proc/sys
  why=$("$devns" --check 2>&1) && return 0
  instead=$(root_command "$(launch_self "$@")")
  if [ "$(id -u)" -eq 0 ]; then
    # Root needs no user namespace: what is refused is the mount namespace.
    cause="this system refuses it even to root ($why)"
    fix="a container must allow mount namespaces for it"
  elif [ "$(cat "$sys/kernel/apparmor_restrict_unprivileged_userns" 2>/dev/null)" = 1 ]; then
    cause="AppArmor restricts unprivileged user namespaces"
    local loaded=/etc/apparmor.d/${apparmor_profile##*/}
    if [ -z "$apparmor_profile" ]; then
      fix="run: $instead"
    elif [ -f "$loaded" ]; then
      cause="$cause and the profile that allows them to this program is not loaded"
      fix="load it with: $(root_command "apparmor_parser -r $loaded"); or run: $instead"
    else
      cause="$cause and the profile that allows them to this program is not installed"
      fix="install it with: $(root_command "cp $apparmor_profile /etc/apparmor.d/" "apparmor_parser -r $loaded"); or run: $instead"
    fi
  elif [ "$(cat "$sys/kernel/unprivileged_userns_clone" 2>/dev/null)" = 0 ]; then
    cause="unprivileged user namespaces are switched off (kernel.unprivileged_userns_clone = 0)"
    fix="allow them with: $(root_command "sysctl -w kernel.unprivileged_userns_clone=1"); or run: $instead"
  elif [ "$(cat "$sys/user/max_user_namespaces" 2>/dev/null)" = 0 ]; then
    cause="user namespaces are switched off (user.max_user_namespaces = 0)"
    fix="allow them with: $(root_command "sysctl -w user.max_user_namespaces=10000"); or run: $instead"
  else
    cause="this system refuses it ($why)"
    fix="run: $instead"
  fi
  say "the panel cannot get a /dev/ttyUSB0 of its own: $cause; $fix"
  exit 1
}

# The scratch folder, and the traps that stop everything at the end.
launch_begin() {
  launch_tmp=$(mktemp -d "${TMPDIR:-/tmp}/$me.XXXXXX") ||
    { say "cannot make a scratch folder in ${TMPDIR:-/tmp}"; exit 1; }
  trap launch_end EXIT
  trap 'exit 129' HUP
  trap 'exit 130' INT
  trap 'exit 143' TERM
}

# Ends PID with SIGTERM, and with SIGKILL if it is still there after five
# seconds, so that nothing is left behind and nothing hangs.
stop_program() {
  local pid=$1 _
  [ -n "$pid" ] || return 0
  if kill "$pid" 2>/dev/null; then
    for _ in $(seq 50); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null || true
  fi
  wait "$pid" 2>/dev/null || true
}

# The panel first and alone, so it never sees its gateway go away under it;
# then the gateway, which gives its line back as it found it; then the bus.
launch_end() {
  trap - HUP INT TERM
  stop_program "$panel_pid"
  stop_program "$gateway_pid"
  stop_program "$sim_pid"
  panel_pid="" gateway_pid="" sim_pid=""
  [ -n "$launch_tmp" ] && rm -rf "$launch_tmp"
}

# Starts a program that prints the path of its terminal first and waits up
# to ten seconds for that path, which started_line then holds.
#   start_program PID_VAR NAME WHERE COMMAND [ARG]...
# PID_VAR (sim_pid, gateway_pid) is set at once, so that a launcher stopped
# meanwhile stops the program too; WHERE ("on /dev/ttyUSB0") goes into the
# line that says it did not start.
start_program() {
  local pid_var=$1 name=$2 where=$3 out status pid _
  shift 3
  out=$launch_tmp/$name.out
  "$@" >"$out" &
  pid=$!
  printf -v "$pid_var" %s "$pid"
  started_line=""
  for _ in $(seq 100); do
    started_line=$(head -n 1 "$out")
    [ -n "$started_line" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if [ -z "$started_line" ]; then
    if kill -0 "$pid" 2>/dev/null; then
      say "$name did not start${where:+ $where}: it gave no terminal within 10 s"
    else
      status=0
      wait "$pid" || status=$?
      printf -v "$pid_var" %s ""
      say "$name did not start${where:+ $where} (status $status); see its message above"
    fi
    exit 1
  fi
  if [ ! -c "$started_line" ]; then
    say "$name gave '$started_line' instead of its terminal's path"
    exit 1
  fi
}

# The panel, with "/dev/ttyUSB0" leading to LINE; panel_pid is its process.
start_panel() {
  if [ -n "$panel_dir" ]; then
    (cd "$panel_dir" && exec "$devns" "$1") &
  else
    "$devns" "$1" &
  fi
  panel_pid=$!
}

# How a program ended, in words: "status N" or "by signal NAME".
ended_how() {
  if [ "$1" -gt 128 ] && kill -l "$(($1 - 128))" >/dev/null 2>&1; then
    echo "by signal SIG$(kill -l "$(($1 - 128))")"
  else
    echo "with status $1"
  fi
}

# Waits for the panel; its status is the launcher's. A status other than 0
# gets a line of its own.
wait_panel() {
  local status=0
  wait "$panel_pid" || status=$?
  panel_pid=""
  [ "$status" -eq 0 ] || { say "servo-panel ended $(ended_how "$status")"; exit "$status"; }
}
