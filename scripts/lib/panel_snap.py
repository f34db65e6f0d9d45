#!/usr/bin/python3
"""Presses both refresh buttons of a running servo-panel and saves a PNG of its window.

Usage: scripts/lib/panel_snap.py PID FILE

PID is the panel's process or one that started it, such as its launcher.
Needs DISPLAY and DBUS_SESSION_BUS_ADDRESS of the panel's session; the
buttons are found through the accessibility tree by their names and pressed
with real pointer events, as a person would.
"""

import subprocess
import sys
import time

import pyatspi

DEADLINE = 20.0
BUTTONS = ("Refresh telemetry", "Refresh settings")
# Entries the two refreshes fill, one word each per servo.
READINGS = ("present speed", "present position", "present temperature", "present voltage",
            "moving speed", "CW angle limit", "CCW angle limit", "torque enable")


def fail(message):
    print(f"panel_snap: {message}", file=sys.stderr)
    sys.exit(1)


def wait_for(predicate, what):
    end = time.monotonic() + DEADLINE
    while time.monotonic() < end:
        try:
            result = predicate()
        except Exception:  # the tree is still being built
            result = None
        if result:
            return result
        time.sleep(0.05)
    fail(f"timed out waiting for {what}")


def stat_fields(pid):
    """State, parent, ... from /proc/PID/stat; empty once the process is gone."""
    try:
        with open(f"/proc/{pid}/stat") as stat:
            # The name in parentheses may hold spaces; the state follows it.
            return stat.read().rsplit(")", 1)[1].split()
    except (OSError, IndexError):
        return []


def parent(pid):
    fields = stat_fields(pid)
    return int(fields[1]) if len(fields) > 1 else 0


def started_by(pid, ancestor):
    while pid > 1:
        if pid == ancestor:
            return True
        pid = parent(pid)
    return False


def application(pid):
    if stat_fields(pid)[:1] in ([], ["Z"]):
        fail("the panel ended before its window showed")
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.childCount and started_by(app.get_process_id(), pid):
            return app
    return None


def named(root, name):
    """The button or entry of that name; a frame or label may carry it too."""
    roles = (pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_TEXT)
    return pyatspi.findDescendant(
        root, lambda a: a is not None and a.name == name and a.getRole() in roles)


def extents(acc):
    return acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)


def click(acc):
    box = extents(acc)
    subprocess.run(["xdotool", "mousemove", str(box.x + box.width // 2),
                    str(box.y + box.height // 2), "click", "1"], check=True)


def main():
    if len(sys.argv) == 2 and sys.argv[1] in ("-h", "--help"):
        print(__doc__.strip())
        return
    if len(sys.argv) != 3:
        fail("usage: panel_snap.py PID FILE")
    pid, out = int(sys.argv[1]), sys.argv[2]
    pyatspi.setTimeout(10000, 20000)
    app = wait_for(lambda: application(pid), "the panel's window")
    wait_for(lambda: named(app, BUTTONS[0]), "the panel's buttons")
    for name in BUTTONS:
        click(named(app, name))
    entries = [named(app, f"Servo {n} {r}") for n in (1, 2) for r in READINGS]
    if None in entries:
        fail("the panel lacks some of its reading entries")
    wait_for(lambda: all(e.queryText().getText(0, -1) for e in entries), "the readings")
    box = extents(app[0])
    # Off the window, so no button is drawn highlighted; then a moment for
    # the last texts to be painted.
    subprocess.run(["xdotool", "mousemove", str(box.x + box.width + 8),
                    str(box.y + box.height + 8)], check=True)
    time.sleep(0.3)
    shot = subprocess.run(["import", "-window", "root", "-crop",
                           f"{box.width}x{box.height}+{box.x}+{box.y}", "+repage", out],
                          capture_output=True, text=True)
    if shot.returncode != 0:
        why = (shot.stderr.strip().splitlines() or ["import failed"])[-1]
        fail(f"could not write {out}: {why}")


if __name__ == "__main__":
    main()
