# Runs of the scripts on one build tree take turns at configuring and
# building it: two at once write the same generated files and objects, and
# one of them fails. Sourced by the scripts.
#
#   lock_build BUILD     waits for BUILD's lock and holds it
#   unlock_build         gives it back; before running a program for long,
#                        so that the next run need not wait for it to end
#
# The lock is a flock on a file in the tree; it goes when the script ends.

_build_lock_fd=""

lock_build() {
  local build=$1 lock
  unlock_build
  lock=$build/.build-lock
  mkdir -p -- "$build" && exec {_build_lock_fd}>>"$lock" ||
    { echo "cannot open the build tree's lock $lock" >&2; return 1; }
  if ! flock -n "$_build_lock_fd"; then
    echo "waiting for another run that builds in $build" >&2
    flock "$_build_lock_fd"
  fi
}

unlock_build() {
  [ -n "$_build_lock_fd" ] || return 0
  exec {_build_lock_fd}>&-
  _build_lock_fd=""
}
