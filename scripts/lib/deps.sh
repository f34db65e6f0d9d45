# Installs the Debian packages that building, testing, packaging and the
# demo need. Sourced by the scripts; call ensure_packages PKG...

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
    echo "  sudo apt-get update && sudo apt-get install -y $missing" >&2
    exit 2
  fi
  echo "installing: $missing" >&2
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q >&2 || { echo "apt-get update failed" >&2; exit 2; }
  # shellcheck disable=SC2086
  apt-get install -y -q --no-install-recommends $missing >&2 ||
    { echo "apt-get install failed for: $missing" >&2; exit 2; }
}
