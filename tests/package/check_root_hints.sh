#!/bin/bash
# The scripts' hints that need root's rights print the command that works
# for the user who runs them: as it is for root, after sudo for a user who
# has sudo, and through su for one who has not (a Debian machine without
# sudo). Run from a copy of scripts/ and of the launchers' shared part, as
# root and as an ordinary user, with a stand-in sudo on PATH or with none.
#   check_root_hints.sh REPO
set -u

[ $# -eq 1 ] || { echo "usage: check_root_hints.sh REPO" >&2; exit 2; }
repo=$1
work=$(mktemp -d) || exit 2
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
cp -a "$repo/scripts" "$work/scripts"
cp "$repo/launchers/launch.sh" "$work/launch.sh"
chmod -R a+rX "$work/scripts" "$work/launch.sh"

# PATHs with a sudo and without one. Without: every program of PATH but sudo.
mkdir "$work/with-sudo" "$work/without-sudo"
printf '#!/bin/sh\nexit 1\n' >"$work/with-sudo/sudo"
chmod 755 "$work/with-sudo/sudo"
with_sudo=$work/with-sudo:$PATH without_sudo=$PATH
if command -v sudo >/dev/null 2>&1; then
  IFS=: read -ra dirs <<<"$PATH"
  for dir in "${dirs[@]}"; do
    for program in "$dir"/*; do
      name=${program##*/}
      [ "$name" != sudo ] && [ -x "$program" ] && [ ! -e "$work/without-sudo/$name" ] &&
        ln -s "$program" "$work/without-sudo/$name"
    done
  done
  without_sudo=$work/without-sudo
fi

# Runs COMMAND as WHO (root, user) with PATH; its output lands in $work/out.
run_as() {
  local who=$1 path=$2 prefix=()
  shift 2
  if [ "$who" = root ]; then
    [ "$(id -u)" -eq 0 ] || prefix=(unshare --user --map-root-user --)
  elif [ "$(id -u)" -eq 0 ]; then
    prefix=(setpriv --reuid=65534 --regid=65534 --clear-groups --)
  fi
  (cd "$work" && env PATH="$path" "${prefix[@]}" "$@" >"$work/out" 2>&1 </dev/null)
}

failures=0
expect() {
  local what=$1 line=$2
  grep -qxF -- "$line" "$work/out" && return 0
  echo "FAIL ($what): no line '$line' in:" >&2
  cat "$work/out" >&2
  failures=$((failures + 1))
}

deb='./dist/servo-panel_*.deb'
while IFS='|' read -r who path install; do
  run_as "$who" "${!path}" scripts/package --help
  expect "scripts/package --help, $who, $path" "Then: $install"
done <<EOF
root|with_sudo|apt install $deb
user|with_sudo|sudo apt install $deb
user|without_sudo|su -c 'apt install $deb'
EOF

# A missing package: root would install it, anyone else is told how.
missing=servo-panel-no-such-package
hint() { run_as user "$1" bash -c '. scripts/lib/deps.sh && ensure_packages "$1"' sh "$missing"; }
hint "$with_sudo"
expect "missing package, user, with_sudo" "  sudo apt-get update && sudo apt-get install -y $missing"
hint "$without_sudo"
expect "missing package, user, without_sudo" "  su -c 'apt-get update && apt-get install -y $missing'"

# The launchers' own copy, installed without scripts/, for their namespace
# hints: two commands, one su for both.
load='apparmor_parser -r /etc/apparmor.d/servo-panel-devns'
while IFS='|' read -r who path typed; do
  run_as "$who" "${!path}" bash -c 'me=test; . ./launch.sh && root_command "$1" "$2"' sh "cp profile /etc/apparmor.d/" "$load"
  expect "the launchers' root_command, $who, $path" "$typed"
done <<EOF
root|without_sudo|cp profile /etc/apparmor.d/ && $load
user|with_sudo|sudo cp profile /etc/apparmor.d/ && sudo $load
user|without_sudo|su -c 'cp profile /etc/apparmor.d/ && $load'
EOF

[ "$failures" -eq 0 ] || exit 1
echo "ok: the scripts' hints fit root, a user with sudo and one without"
