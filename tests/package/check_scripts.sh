#!/bin/bash
# Every script in scripts/ and scripts/lib/ answers --help with its usage and
# does nothing else; scripts/demo --screenshot into a folder that is not there
# says so in one line. The scripts run from a copy of scripts/ alone, so
# whatever they would build, install or write lands in the copy and shows.
#   check_scripts.sh REPO
set -u

[ $# -eq 1 ] || { echo "usage: check_scripts.sh REPO" >&2; exit 2; }
repo=$1
work=$(mktemp -d) || exit 2
trap 'rm -rf "$work"' EXIT
cp -a "$repo/scripts" "$work/scripts"
failures=0
fail() {
  echo "FAIL: $*" >&2
  [ -s "$work/out" ] && { echo "--- standard output:"; cat "$work/out"; } >&2
  [ -s "$work/err" ] && { echo "--- standard error:"; cat "$work/err"; } >&2
  failures=$((failures + 1))
}
listing() { (cd "$work" && find . -path ./out -prune -o -path ./err -prune -o -print | sort); }

# Runs a script of the copy; $status, $work/out and $work/err hold the result.
run() {
  local before
  before=$(listing)
  (cd "$work" && timeout 20 "$@" >"$work/out" 2>"$work/err" </dev/null)
  status=$?
  [ "$before" = "$(listing)" ] || { fail "$* changed files:"; diff <(echo "$before") <(listing) >&2; }
}

scripts=$(cd "$work" && find scripts -type f -perm -u+x | sort)
[ -n "$scripts" ] || { echo "FAIL: no scripts found in $repo/scripts" >&2; exit 1; }
for script in $scripts; do
  run "$work/$script" --help
  if [ "$status" -ne 0 ]; then
    fail "$script --help: status $status"
  elif ! grep -q '^Usage: ' "$work/out"; then
    fail "$script --help: no 'Usage: ' line on standard output"
  elif [ -s "$work/err" ]; then
    fail "$script --help: wrote to standard error"
  fi
done

# A screenshot into a folder that is not there: one line, no traceback,
# before anything is built.
for case in "missing/panel.png:there is no folder" "scripts:is a folder"; do
  target=${case%%:*} says=${case#*:}
  run "$work/scripts/demo" --screenshot "$work/$target"
  if [ "$status" -eq 0 ]; then
    fail "demo --screenshot $target: status 0"
  elif [ "$(wc -l <"$work/err")" -ne 1 ] || ! grep -q "^demo: .*$says" "$work/err"; then
    fail "demo --screenshot $target: expected one line 'demo: ... $says'"
  fi
done

[ "$failures" -eq 0 ] || exit 1
echo "ok: $(echo "$scripts" | wc -l) scripts answer --help"
