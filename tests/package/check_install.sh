#!/bin/bash
# cmake --install of a build tree: under another prefix than the one it was
# configured for it is refused, naming the option to configure with, and
# copies nothing; staged under DESTDIR it installs, every path the
# launchers name is among what it installed, and run from there in a
# private mount namespace (the staged prefix over the real one) the
# launchers and the panel answer --help.
#   check_install.sh CMAKE BUILD PREFIX
set -u

[ $# -eq 3 ] || { echo "usage: check_install.sh CMAKE BUILD PREFIX" >&2; exit 2; }
cmake=$1 build=$2 prefix=$3
work=$(mktemp -d) || exit 2
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  [ -s "$work/out" ] && { echo "--- output:"; cat "$work/out"; } >&2
  failures=$((failures + 1))
}

elsewhere=$work/elsewhere
"$cmake" --install "$build" --prefix "$elsewhere" >"$work/out" 2>&1
status=$?
if [ "$status" -eq 0 ]; then
  fail "an install into $elsewhere, not $prefix, went ahead"
elif ! tr -s ' \n' ' ' <"$work/out" | grep -qF -- "-DCMAKE_INSTALL_PREFIX=$elsewhere"; then
  fail "the refusal does not name -DCMAKE_INSTALL_PREFIX=$elsewhere"
fi
[ -e "$elsewhere" ] && fail "the refused install left $(find "$elsewhere" | head -n 3)"

stage=$work/stage
# The prefix as given, with a trailing slash, is the same prefix.
if ! DESTDIR=$stage "$cmake" --install "$build" --prefix "$prefix/" >"$work/out" 2>&1; then
  fail "the install staged under DESTDIR failed"
  exit 1
fi
for launcher in servo-panel-demo servo-panel-bus; do
  file=$stage$prefix/bin/$launcher
  [ -x "$file" ] || { fail "no $launcher in $prefix/bin"; continue; }
  # The paths written in: quoted assignments and the library it sources.
  sed -n "s/^[a-z_]*='\(\/[^']*\)'\$/\1/p; s/^\. '\(\/[^']*\)'\$/\1/p" "$file" >"$work/paths"
  [ -s "$work/paths" ] || fail "$launcher names no path"
  while read -r path; do
    [ -e "$stage$path" ] || fail "$launcher names $path, which the install did not put there"
  done <"$work/paths"
done

if [ -d "$prefix" ]; then
  if [ "$(id -u)" -eq 0 ]; then ns=(unshare --mount --propagation private)
  else ns=(unshare --user --map-root-user --mount --propagation private); fi
  for launcher in servo-panel-demo servo-panel-bus servo-panel; do
    "${ns[@]}" /bin/sh -c 'mount --bind "$1" "$2" && exec "$2/bin/$3" --help' sh \
      "$stage$prefix" "$prefix" "$launcher" >"$work/out" 2>&1
    status=$?
    [ "$status" -eq 0 ] && grep -q '^Usage: ' "$work/out" ||
      fail "the installed $launcher --help: status $status, or no 'Usage: ' line"
  done
fi

[ "$failures" -eq 0 ] || exit 1
echo "ok: installed under its own prefix only; the launchers find what they name"
