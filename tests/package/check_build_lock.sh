#!/bin/bash
# Two runs of a script that configures and builds one fresh build tree, at
# once: both succeed, since they take turns at the tree.
#   check_build_lock.sh REPO
set -u

[ $# -eq 1 ] || { echo "usage: check_build_lock.sh REPO" >&2; exit 2; }
repo=$1
work=$(mktemp -d) || exit 2
trap 'rm -rf "$work"' EXIT

# gateway-sim is among the smallest programs, and a fresh tree builds
# every object it needs, so both runs would write the same files.
for run in 1 2; do
  BUILD_DIR=$work/build "$repo/scripts/run" gateway-sim --help >"$work/out$run" 2>"$work/err$run" &
  eval "pid$run=$!"
done
failures=0
for run in 1 2; do
  eval "pid=\$pid$run"
  status=0
  wait "$pid" || status=$?
  if [ "$status" -ne 0 ] || ! grep -q '^Usage: ' "$work/out$run"; then
    echo "FAIL: run $run ended with status $status; its standard error:" >&2
    tail -n 20 "$work/err$run" >&2
    failures=$((failures + 1))
  fi
done
[ "$failures" -eq 0 ] || exit 1
echo "ok: two runs at once built one tree"
