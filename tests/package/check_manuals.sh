#!/bin/bash
# Every long option a program's --help names is in its manual page.
#   check_manuals.sh MAN_DIR PROGRAM...
set -u

[ $# -ge 2 ] || { echo "usage: check_manuals.sh MAN_DIR PROGRAM..." >&2; exit 2; }
man_dir=$1
shift
failures=0
for program in "$@"; do
  name=$(basename "$program")
  page=$man_dir/$name.1
  if [ ! -f "$page" ]; then
    echo "FAIL: $name has no manual page $page" >&2
    failures=$((failures + 1))
    continue
  fi
  if ! help=$(timeout 10 "$program" --help </dev/null 2>&1); then
    echo "FAIL: $name --help failed: $help" >&2
    failures=$((failures + 1))
    continue
  fi
  # The page's words as a reader sees them: roff's escaped hyphens plain.
  words=$(sed 's/\\-/-/g' "$page")
  for option in $(grep -o -- '--[a-z][a-z0-9-]*' <<<"$help" | sort -u); do
    grep -q -- "$option\\b" <<<"$words" && continue
    echo "FAIL: $name --help names $option, and $page does not" >&2
    failures=$((failures + 1))
  done
done
exit $((failures > 0))
