# Starts a simulator in the background and waits for the terminal it gives.
# Sourced by the scripts that run the panel or a harness against one:
#
#   sim_workspace NAME
#
# makes a scratch folder in $work (named after NAME) and sets the exit trap
# that stops the simulator and removes the folder;
#
#   start_sim BINARY WORKDIR [ARG...]
#
# Standard output goes to WORKDIR/sim.out, standard error (the trace) to
# WORKDIR/sim.err. Sets sim_pid, and slave to the first line of output;
# fails with one line if none comes within five seconds; stop_sim ends it.
sim_workspace() {
  work=$(mktemp -d "${TMPDIR:-/tmp}/$1.XXXXXX") || return 1
  sim_pid=
  trap 'stop_sim; rm -rf "$work"' EXIT
}

stop_sim() {
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
  sim_pid=
}

start_sim() {
  local binary=$1 work=$2 i
  shift 2
  "$binary" "$@" >"$work/sim.out" 2>"$work/sim.err" &
  sim_pid=$!
  slave=
  for i in $(seq 100); do
    slave=$(head -n1 "$work/sim.out" 2>/dev/null)
    [ -n "$slave" ] && return 0
    sleep 0.05
  done
  echo "$(basename "$binary") did not start" >&2
  return 1
}
