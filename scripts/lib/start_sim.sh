# Starts a simulator in the background and waits for the terminal it gives.
# Sourced by the scripts that run the panel or a harness against one:
#
#   start_sim BINARY WORKDIR [ARG...]
#
# Standard output goes to WORKDIR/sim.out, standard error (the trace) to
# WORKDIR/sim.err. Sets sim_pid, and slave to the first line of output;
# fails with one line if none comes within five seconds.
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
