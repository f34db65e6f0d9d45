#!/bin/bash
# Start-up of the real servo-panel executable, one case per run:
#   startup.sh CASE PANEL WM_CLOSE LAYOUT
# Cases that show the window need $DISPLAY (run them under with-xvfb.sh).
set -u

[ $# -eq 4 ] || { echo "usage: startup.sh CASE PANEL WM_CLOSE LAYOUT" >&2; exit 2; }
case_name=$1 panel=$2 wm_close=$3 layout=$4

work=$(mktemp -d) || exit 2
mkdir "$work/run"
panel_pid=
cleanup() {
  [ -n "$panel_pid" ] && kill "$panel_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
# No accessibility bus on a bare X server; keep its warning out of stderr.
export NO_AT_BRIDGE=1

fail() {
  echo "FAIL ($case_name): $*" >&2
  if [ -s "$work/stderr" ]; then
    echo "--- servo-panel stderr:" >&2
    cat "$work/stderr" >&2
  fi
  exit 1
}

start_panel() {
  (cd "$work/run" && exec "$panel" "$@") 2>"$work/stderr" &
  panel_pid=$!
}

# Waits for the panel's window to be mapped and checks its title.
expect_window() {
  window=$(timeout 20 xdotool search --sync --onlyvisible --name '^Servo panel$' 2>/dev/null | head -n 1)
  [ -n "$window" ] || fail "no mapped window titled 'Servo panel'"
  xwininfo -id "$window" | grep -q 'Map State: IsViewable' || fail "window $window not viewable"
  [ "$(xdotool getwindowname "$window")" = "Servo panel" ] || fail "wrong title"
}

# The whole window, status line included, is on a 1024x768 screen: what does
# not fit scrolls inside it.
expect_window_fits_screen() {
  local screen height
  screen=$(xwininfo -root | awk '/Height:/ {print $2}')
  height=$(xwininfo -id "$window" | awk '/Height:/ {print $2}')
  [ "$height" -le "$screen" ] || fail "window $height pixels high on a screen of $screen"
}

# Sends the window manager's close request and expects a clean exit.
close_and_expect_status_0() {
  "$wm_close" "$window" || fail "could not send WM_DELETE_WINDOW"
  local tries=0
  while kill -0 "$panel_pid" 2>/dev/null && [ $tries -lt 200 ]; do
    sleep 0.05
    tries=$((tries + 1))
  done
  kill -0 "$panel_pid" 2>/dev/null && fail "still running 10 s after the close request"
  wait "$panel_pid"
  local status=$?
  panel_pid=
  [ $status -eq 0 ] || fail "exit status $status after the close request, expected 0"
}

# GtkBuilder names every handler it could not find, and GTK flags misuse.
expect_clean_stderr() {
  if grep -E 'Could not find signal handler|CRITICAL|Gtk-WARNING' "$work/stderr" >&2; then
    fail "warnings at start-up"
  fi
}

# Runs the panel on a layout it must refuse: status 1 and one line that says why.
expect_refusal() {
  local must_mention=$1
  (cd "$work/run" && timeout 20 "$panel") 2>"$work/stderr"
  local status=$?
  [ $status -eq 1 ] || fail "exit status $status, expected 1"
  [ "$(wc -l <"$work/stderr")" -eq 1 ] || fail "expected exactly one line on stderr"
  grep -q '^servo-panel: ' "$work/stderr" || fail "the line lacks the 'servo-panel: ' prefix"
  grep -q -- "$must_mention" "$work/stderr" || fail "the line does not mention '$must_mention'"
}

case $case_name in
  window-from-file)
    cp "$layout" "$work/run/layout_lumo.glade"
    # Arguments that are not GTK's own change nothing but a line that says
    # so; GTK's own are taken.
    start_panel --not-an-option --name=servo-panel-test /dev/ttyUSB1
    expect_window
    expect_window_fits_screen
    close_and_expect_status_0
    expect_clean_stderr
    grep -qx "servo-panel: ignoring --not-an-option /dev/ttyUSB1: .*/dev/ttyUSB0.*--help.*" "$work/stderr" ||
      fail "no line naming the ignored arguments"
    grep -q 'built-in layout' "$work/stderr" && fail "used the built-in layout though the file is there"
    ;;
  restyled-layout)
    # Other texts, margins, a tooltip and a style class: still the panel's layout.
    sed -e 's/Refresh _telemetry/_Read the servos/' \
        -e 's/<property name="border_width">10</<property name="border_width">4</' \
        -e '0,/<property name="spacing">6</s//<property name="margin_top">8<\/property><property name="spacing">12</' \
        -e 's/Move both servos to their goal positions in one request/Both goals at once/' \
        -e '0,/<property name="use_underline">True<\/property>/s//&<style><class name="suggested-action"\/><\/style>/' \
        "$layout" >"$work/run/layout_lumo.glade"
    cmp -s "$layout" "$work/run/layout_lumo.glade" && fail "the edits changed nothing"
    start_panel
    expect_window
    close_and_expect_status_0
    expect_clean_stderr
    ;;
  built-in-layout)
    # The installed copy comes before the built-in one (PANEL_DATADIR: where
    # this build installs it); with one there, this case cannot be shown.
    datadir=${PANEL_DATADIR:?PANEL_DATADIR names the installed data directory}
    if [ -e "$datadir/layout_lumo.glade" ]; then
      echo "skipped: an installed $datadir/layout_lumo.glade comes before the built-in layout"
      exit 77
    fi
    start_panel
    expect_window
    close_and_expect_status_0
    expect_clean_stderr
    grep -qxF "servo-panel: using the built-in layout (no layout_lumo.glade in the working directory or in $datadir)" \
      "$work/stderr" || fail "did not say that it uses the built-in layout"
    ;;
  installed-layout)
    # The caller lays the package's files over /usr/share: with no layout in
    # the working directory, the installed one is read, without a word.
    start_panel
    expect_window
    close_and_expect_status_0
    expect_clean_stderr
    grep -q 'built-in layout' "$work/stderr" && fail "used the built-in layout, not the installed one"
    ;;
  malformed-layout)
    printf '<interface>\n  <object class="GtkWindow" id="window1">\n</interface>\n' \
      >"$work/run/layout_lumo.glade"
    expect_refusal 'layout_lumo.glade:3: '
    ;;
  unreadable-layout)
    # A directory in the file's place cannot be read, even by root.
    mkdir "$work/run/layout_lumo.glade"
    expect_refusal 'layout_lumo.glade: '
    ;;
  layout-without-window1)
    cat >"$work/run/layout_lumo.glade" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<interface>
  <object class="GtkWindow" id="window2">
    <property name="visible">True</property>
  </object>
</interface>
XML
    expect_refusal 'window1'
    ;;
  help-and-version)
    # Answered without a display, before GTK would need one; nothing else.
    for option in --help -h --version; do
      (cd "$work/run" && env -u DISPLAY -u WAYLAND_DISPLAY timeout 10 "$panel" --display=:99 "$option" extra) \
        >"$work/stdout" 2>"$work/stderr"
      status=$?
      [ $status -eq 0 ] || fail "$option: exit status $status, expected 0"
      [ -s "$work/stderr" ] && fail "$option wrote to stderr"
      case $option in
        --version) grep -qx "servo-panel ${PANEL_VERSION:?PANEL_VERSION names the version}" "$work/stdout" ||
                     fail "--version printed '$(cat "$work/stdout")'" ;;
        *) grep -q '^Usage: servo-panel ' "$work/stdout" && grep -q 'servo-panel-bus --bus DEVICE' "$work/stdout" ||
             fail "$option printed no usage naming servo-panel-bus --bus DEVICE" ;;
      esac
    done
    ;;
  handlers-exported)
    exported=$(nm -D --defined-only "$panel" | awk '{print $NF}')
    for handler in delete_event on_button1_clicked on_button8_clicked \
        on_button2_button_press_event on_button2_button_release_event \
        on_button3_button_press_event on_button3_button_release_event \
        on_button2_key_press_event on_button2_key_release_event \
        on_button3_key_press_event on_button3_key_release_event \
        on_button4_clicked on_button5_clicked on_button6_clicked on_button7_clicked \
        on_togglebutton1_toggled on_togglebutton2_toggled on_button9_clicked \
        on_inspectbutton_clicked on_servoswindow_delete_event on_scanbutton_clicked \
        on_scancancel_clicked on_servolist_selection_changed on_controltable_selection_changed \
        on_tablerefresh_clicked on_registerwrite_clicked on_resetbutton_clicked; do
      grep -qx "$handler" <<<"$exported" || fail "$handler is not exported"
    done
    ;;
  *)
    echo "startup.sh: unknown case $case_name" >&2
    exit 2
    ;;
esac
echo "ok ($case_name)"
