# Installs the Debian packages that building, testing, packaging and the
# demo need. Sourced by the scripts; call ensure_packages PKG..., and
# root_command for a hint that needs root's rights. (The launchers, which
# are installed without scripts/, keep a root_command of their own.)

# What scripts/demo needs: building the two programs and running the panel.
SERVO_PANEL_DEMO_PACKAGES=(build-essential cmake pkg-config libgtk-3-dev libgudev-1.0-dev x11-utils util-linux)
# And for its --screenshot: a private X server and session bus, the
# accessibility stack that finds and presses the buttons, ImageMagick's import.
SERVO_PANEL_SCREENSHOT_PACKAGES=(
  xvfb xdotool imagemagick dbus at-spi2-core python3-gi python3-pyatspi gir1.2-atspi-2.0
)
# What scripts/package needs: debhelper and the package's Build-Depends.
SERVO_PANEL_PACKAGE_BUILD=(dpkg-dev debhelper cmake pkgconf libgtk-3-dev libgudev-1.0-dev libglib2.0-dev-bin)

# Everything the build and the whole suite use.
SERVO_PANEL_PACKAGES=(
  build-essential cmake pkg-config
  libgtk-3-dev libgudev-1.0-dev libgtk-3-bin libxml2-utils
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  xvfb xauth xdotool x11-utils imagemagick
  dbus dbus-x11 at-spi2-core python3-gi python3-pyatspi gir1.2-gtk-3.0 gir1.2-atspi-2.0
  desktop-file-utils socat util-linux
  valgrind clang libclang-rt-14-dev
)
# The package's checks in the suite build it and look at it; apparmor's
# parser checks the AppArmor profile.
SERVO_PANEL_PACKAGES+=("${SERVO_PANEL_PACKAGE_BUILD[@]}" lintian appstream apparmor)

# Prints COMMANDs, joined by &&, as the user running this gets root's rights
# for them: as they are for root, each after sudo where sudo is installed,
# and else all through su, which a Debian machine without sudo has.
root_command() {
  local joined="" prefix="" c
  [ "$(id -u)" -ne 0 ] && command -v sudo >/dev/null 2>&1 && prefix="sudo "
  for c in "$@"; do joined+="${joined:+ && }$prefix$c"; done
  if [ "$(id -u)" -ne 0 ] && [ -z "$prefix" ]; then
    joined="su -c '${joined//\'/\'\\\'\'}'"
  fi
  printf '%s\n' "$joined"
}

missing_packages() {
  local p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$' || echo "$p"
  done
}

ensure_packages() {
  local missing
  missing=$(missing_packages "$@" | tr '\n' ' ')
  missing=${missing% }
  [ -z "$missing" ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "missing packages; install them with:" >&2
    echo "  $(root_command "apt-get update" "apt-get install -y $missing")" >&2
    exit 2
  fi
  echo "installing: $missing" >&2
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q >&2 || { echo "apt-get update failed" >&2; exit 2; }
  # shellcheck disable=SC2086
  apt-get install -y -q --no-install-recommends $missing >&2 ||
    { echo "apt-get install failed for: $missing" >&2; exit 2; }
}
