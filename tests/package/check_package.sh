#!/bin/bash
# The Debian package as a user gets it: built by scripts/package, then
# lintian, its version, the desktop entry with its action and its icon, the
# AppStream metainfo, the udev rule, a manual page for every program, the
# launchers and what they name, the AppArmor profile with its maintainer
# scripts, the installed panel started from a directory without a layout,
# and the installed launchers run for real.
#   check_package.sh REPO WORK VERSION WM_CLOSE
# VERSION is the project's, from CMake. Every check runs; the status is 1
# when any failed.
set -u

[ $# -eq 4 ] || { echo "usage: check_package.sh REPO WORK VERSION WM_CLOSE" >&2; exit 2; }
repo=$1 work=$2 version=$3 wm_close=$4
here=$(cd "$(dirname "$0")" && pwd)
gui=$here/../panel
python=/usr/bin/python3

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

rm -rf "$work"
mkdir -p "$work"
if ! "$repo/scripts/package" --out "$work/dist" >"$work/debs" 2>"$work/build.log"; then
  tail -n 40 "$work/build.log" >&2
  echo "FAIL: scripts/package failed (the lines above end its output)" >&2
  exit 1
fi
deb=$(grep -x ".*/servo-panel_${version}_[a-z0-9]*\.deb" "$work/debs")
[ -f "$deb" ] || { cat "$work/debs" >&2; echo "FAIL: no servo-panel_${version}_*.deb among the paths printed" >&2; exit 1; }
# Every path it printed is a .deb that landed in the folder asked for.
while read -r f; do
  [ "$(dirname "$f")" = "$work/dist" ] && [ -f "$f" ] && [ "${f%.deb}" != "$f" ] ||
    fail "scripts/package printed '$f', which is no .deb in $work/dist"
done <"$work/debs"

# lintian prints what it finds; errors and warnings fail.
mapfile -t debs <"$work/debs"
lintian --fail-on error,warning --display-info "${debs[@]}" 2>&1 | grep -v '^running with root privileges' >"$work/lintian.txt"
[ "${PIPESTATUS[0]}" -eq 0 ] || { cat "$work/lintian.txt" >&2; fail "lintian reports errors or warnings"; }
[ -s "$work/lintian.txt" ] && { echo "lintian:"; cat "$work/lintian.txt"; }

[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] ||
  fail "the package's version $(dpkg-deb -f "$deb" Version) is not the project's $version"

root=$work/root
dpkg -x "$deb" "$root"
share=$root/usr/share

# A manual page for each program.
programs=$(ls "$root/usr/bin")
for p in servo-panel gateway-sim servo-gateway servo-bus-sim servo-panel-demo servo-panel-bus; do
  grep -qx "$p" <<<"$programs" || fail "$p is not in /usr/bin"
done
for p in $programs; do
  [ -f "$share/man/man1/$p.1.gz" ] || fail "no manual page for /usr/bin/$p"
done

# The installed launchers run what the package installed, and nothing else.
for p in servo-panel-demo servo-panel-bus; do
  named=$(sed -n "s/^[a-z_]*='\(\/[^']*\)'\$/\1/p; s/^\. '\(\/[^']*\)'\$/\1/p" "$root/usr/bin/$p")
  [ "$(wc -l <<<"$named")" -ge 3 ] || fail "$p names only: $named"
  for path in $named; do
    [ -e "$root$path" ] || fail "$p names $path, which is not in the package"
  done
done

# The desktop entry, the programs it and its action start, and the icon it names.
desktop=$share/applications/servo-panel.desktop
if desktop-file-validate "$desktop" >&2; then
  for exec_program in $(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop"); do
    [ -x "$root/usr/bin/$exec_program" ] || fail "the desktop entry starts '$exec_program', not in /usr/bin"
  done
  [ "$(sed -n '/^\[Desktop Action /,$ { /^Name=Try without hardware$/,/^\[/ s/^Exec=//p }' "$desktop")" = servo-panel-demo ] ||
    fail "the desktop entry has no action 'Try without hardware' that runs servo-panel-demo"
  icon=$(sed -n 's/^Icon=//p' "$desktop")
  compgen -G "$share/icons/hicolor/*/apps/$icon.*" >/dev/null ||
    fail "the desktop entry's icon '$icon' is not in the hicolor theme"
else
  fail "desktop-file-validate rejects $desktop"
fi

# The metainfo: valid, launching the installed entry, naming only programs
# that are there, its latest release the project's version.
metainfo=$(ls "$share"/metainfo/*.metainfo.xml)
appstreamcli validate --no-net "$metainfo" >&2 || fail "appstreamcli validate rejects $metainfo"
"$python" - "$metainfo" "$root" "$version" <<'PY' || fail "the metainfo does not match the package"
import os, sys
import xml.etree.ElementTree as ET
path, root, version = sys.argv[1:]
c = ET.parse(path).getroot()
ok = True
def check(cond, what):
    global ok
    if not cond:
        print(f"metainfo: {what}", file=sys.stderr)
        ok = False
for l in c.findall("launchable[@type='desktop-id']"):
    check(os.path.isfile(f"{root}/usr/share/applications/{l.text}"), f"launchable {l.text} not installed")
check(c.find("launchable") is not None, "no launchable")
for b in c.findall("provides/binary"):
    check(os.access(f"{root}/usr/bin/{b.text}", os.X_OK), f"provides {b.text}, not in /usr/bin")
first = c.find("releases/release")
check(first is not None and first.get("version") == version,
      f"latest release {first.get('version') if first is not None else None}, project {version}")
sys.exit(0 if ok else 1)
PY

for rules in "$root"/usr/lib/udev/rules.d/*.rules; do
  "$python" "$here/check_udev_rules.py" "$rules" || fail "$rules does not parse"
done

control=$work/control
dpkg-deb -e "$deb" "$control"
"$here/check_apparmor.sh" "$root" "$control" || fail "the AppArmor profile or its installation"

# The installed panel, with the package's files laid over /usr/share so it
# finds its installed layout, from a directory without one.
if [ "$(id -u)" -eq 0 ]; then
  ns=(unshare --mount --propagation private)
else
  ns=(unshare --user --map-root-user --mount --propagation private)
fi
overlay='mount -t overlay servo-panel-share -o "lowerdir=$0:/usr/share" /usr/share && exec "$@"'
"$gui/with-xvfb.sh" "${ns[@]}" -- /bin/sh -c "$overlay" "$share" \
  "$gui/startup.sh" installed-layout "$root/usr/bin/servo-panel" "$wm_close" \
  "$share/servo-panel/layout_lumo.glade" || fail "the installed panel did not start and close cleanly"

# The installed launchers, with the whole package laid over /usr: their
# help, then the runs the build tree's copies are put through.
overlay='mount -t overlay servo-panel-usr -o "lowerdir=$0:/usr" /usr && exec "$@"'
for p in servo-panel-demo servo-panel-bus; do
  "${ns[@]}" -- /bin/sh -c "$overlay" "$root/usr" "/usr/bin/$p" --help >"$work/help" 2>&1
  [ $? -eq 0 ] && head -n 1 "$work/help" | grep -q "^Usage: $p " ||
    { cat "$work/help" >&2; fail "the installed $p --help"; }
done
"${ns[@]}" -- /bin/sh -c "$overlay" "$root/usr" \
  "$gui/with-xvfb.sh" "$here/check_launchers.sh" /usr/bin "$wm_close" ||
  fail "the installed launchers"

[ "$failures" -eq 0 ] || { echo "$failures check(s) failed" >&2; exit 1; }
echo "ok: $(basename "$deb") holds $(echo $programs), lintian clean"
