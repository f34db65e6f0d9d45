#!/bin/bash
# The package's AppArmor profile and the maintainer scripts that install it:
# the profile names the installed servo-panel-devns and grants it user
# namespaces, unconfined otherwise, and parses as far as this machine's
# parser can tell; the postinst puts it into /etc/apparmor.d and loads it
# only where the parser takes it, installs cleanly where it does not
# (Debian 12's AppArmor 3) or where AppArmor is absent, and the postrm takes
# it away again.
#   check_apparmor.sh ROOT CONTROL
# ROOT holds the unpacked package, CONTROL its maintainer scripts. The
# scripts run in a mount namespace of their own, with /etc and the
# package's /usr/share laid over the machine's, so nothing of the machine
# changes.
set -u

[ $# -eq 2 ] || { echo "usage: check_apparmor.sh ROOT CONTROL" >&2; exit 2; }
root=$1 control=$2
helper=/usr/libexec/servo-panel/servo-panel-devns
shipped=/usr/share/servo-panel/apparmor/servo-panel-devns
profile=$root$shipped

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# The profile as AppArmor 4 reads it; the lines that matter, word for word.
[ -f "$profile" ] || { echo "FAIL: no $shipped in the package" >&2; exit 1; }
[ -x "$root$helper" ] || fail "the package has no executable $helper"
for line in 'abi <abi/4.0>,' 'include <tunables/global>' \
    "profile servo-panel-devns $helper flags=(unconfined) {" '  userns,' '}'; do
  grep -qxF -- "$line" "$profile" || fail "the profile lacks the line '$line'"
done
[ "$(grep -c '^profile ' "$profile")" -eq 1 ] || fail "the profile holds more than one profile"

# Parsed: as it is by a parser that knows AppArmor 4; by an older one, with
# its own abi and without the userns rule it does not know, so that every
# other line is still checked.
work=$(mktemp -d) || exit 2
trap 'rm -rf "$work"' EXIT
parser=$(command -v apparmor_parser || echo /usr/sbin/apparmor_parser)
if [ ! -x "$parser" ]; then
  fail "no apparmor_parser to check the profile with (apt-get install apparmor)"
elif [ -f /etc/apparmor.d/abi/4.0 ]; then
  "$parser" --skip-kernel-load --skip-cache "$profile" 2>"$work/parse" ||
    { cat "$work/parse" >&2; fail "apparmor_parser refuses the profile"; }
else
  sed -e 's|^abi <abi/4.0>,$|abi <abi/3.0>,|' -e '/^  userns,$/d' "$profile" >"$work/profile.3"
  "$parser" --skip-kernel-load --skip-cache "$work/profile.3" 2>"$work/parse" ||
    { cat "$work/parse" >&2; fail "apparmor_parser refuses the profile (as AppArmor 3)"; }
fi

# The maintainer scripts, in a mount namespace where /etc and /var/cache are
# scratch copies and /usr/share holds the package's files.
#   maintainer PATH SCRIPT ARG...   runs it with that PATH; $status holds the result
mkdir -p "$work/stubs" "$work/etc-upper" "$work/etc-work"
if [ "$(id -u)" -eq 0 ]; then
  ns=(unshare --mount --propagation private)
else
  ns=(unshare --user --map-root-user --mount --propagation private)
fi
maintainer() {
  local path=$1
  shift
  # shellcheck disable=SC2016
  "${ns[@]}" -- /bin/sh -c '
    share=$1 upper=$2 workdir=$3 path=$4; shift 4
    mount -t overlay servo-panel-etc -o "lowerdir=/etc,upperdir=$upper,workdir=$workdir" /etc &&
    mount -t overlay servo-panel-share -o "lowerdir=$share:/usr/share" /usr/share &&
    { [ ! -d /var/cache/apparmor ] || mount -t tmpfs servo-panel-cache /var/cache/apparmor; } &&
    PATH=$path exec "$@"' sh "$root/usr/share" "$work/etc-upper" "$work/etc-work" "$path" "$@" \
    >"$work/out" 2>&1
  status=$?
}
installed=$work/etc-upper/apparmor.d/servo-panel-devns

# A parser that takes the profile, on a machine where AppArmor is in use.
cat >"$work/stubs/apparmor_parser" <<EOF
#!/bin/sh
echo "\$*" >>"$work/parser.log"
EOF
printf '#!/bin/sh\nexit 0\n' >"$work/stubs/aa-enabled"
chmod +x "$work/stubs/apparmor_parser" "$work/stubs/aa-enabled"

maintainer "$work/stubs:/usr/bin" "$control/postinst" configure
[ "$status" -eq 0 ] || { cat "$work/out" >&2; fail "postinst configure (AppArmor 4): status $status"; }
if ! cmp -s "$installed" "$profile"; then
  fail "postinst did not put the profile into /etc/apparmor.d where the parser takes it"
elif ! grep -q -- "--replace .*/etc/apparmor.d/servo-panel-devns" "$work/parser.log"; then
  fail "postinst did not load the profile (parser calls: $(tr '\n' ';' <"$work/parser.log"))"
fi
maintainer "$work/stubs:/usr/bin" "$control/postrm" remove
[ "$status" -eq 0 ] || { cat "$work/out" >&2; fail "postrm remove: status $status"; }
[ -e "$installed" ] && fail "postrm remove left /etc/apparmor.d/servo-panel-devns"
grep -q -- "--remove .*/etc/apparmor.d/servo-panel-devns" "$work/parser.log" ||
  fail "postrm remove did not unload the profile"

# No AppArmor at all: nothing to do, and the install goes through.
[ -x /usr/bin/apparmor_parser ] && fail "/usr/bin has an apparmor_parser: the case without one cannot be shown"
maintainer /usr/bin "$control/postinst" configure
[ "$status" -eq 0 ] || { cat "$work/out" >&2; fail "postinst configure without AppArmor: status $status"; }
[ -e "$installed" ] && fail "postinst put a profile into /etc/apparmor.d without an AppArmor to read it"

# This machine's own parser: the profile goes in only if it takes it.
if [ -x "$parser" ]; then
  maintainer "$(dirname "$parser"):/usr/bin" "$control/postinst" configure
  [ "$status" -eq 0 ] || { cat "$work/out" >&2; fail "postinst configure with $parser: status $status"; }
  if "$parser" --skip-kernel-load --skip-cache "$profile" >/dev/null 2>&1; then
    [ -e "$installed" ] || fail "this machine's parser takes the profile, but postinst did not install it"
  else
    [ -e "$installed" ] && fail "postinst installed a profile this machine's parser refuses"
  fi
fi

[ "$failures" -eq 0 ] || { echo "$failures AppArmor check(s) failed" >&2; exit 1; }
echo "ok: the AppArmor profile and its installation"
