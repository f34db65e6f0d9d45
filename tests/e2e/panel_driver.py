"""Drives the real servo-panel the way a person does, for end-to-end tests.

One `Desktop` per process: a private Xvfb and a D-Bus session bus, so the
accessibility bus works. One `Panel` per test: gateway-sim with --trace and
the panel in its own /dev namespace, with "/dev/ttyUSB0" on the simulator's
pseudo-terminal. Widgets are found by accessible name through AT-SPI and
pressed with real pointer events from xdotool.

Binaries come from SERVO_PANEL_BIN and GATEWAY_SIM_BIN (CTest sets both);
standalone runs fall back to build/bin/servo-panel and build/bin/gateway-sim.
SERVO_PANEL_E2E_KEEP=1 keeps each run's logs in its temporary directory.
"""

import fcntl
import os
import re
import select
import subprocess
import tempfile
import termios
import time
import tty

from desktop import (REPO, START_DEADLINE, Desktop, _die_with_parent, _read_line,  # noqa: F401
                     _send_close_request, _stop, binary, wait_for)
from frames import (PING, READ_BYTE, READ_WORD, SYNC_WRITE_WORD, WRITE_BYTE,  # noqa: F401
                    WRITE_WORD, frame, ping, read_byte, read_word, reply_value, word,
                    write_byte, write_word)

DEVNS = REPO / "scripts" / "lib" / "devns.sh"
LAYOUT_DIR = REPO / "ui"

ACTION_DEADLINE = 10.0

# The LED toggles' tooltip before the servo was told anything.
LED_UNTOLD = "Switch the servo's LED on or off"

# A request or a reply in the simulator's trace: milliseconds since its
# start, the arrow, then the frame.
TRACE_LINE = re.compile(r"([0-9.]+)\s*ms\s+(<-|->)\s+(%[0-9A-Fa-f]*&[0-9A-Fa-f]{2})")

class Panel:
    """gateway-sim and servo-panel for one test; use as a context manager.

    sharing: another Panel whose simulator (and line) this one uses too.
    line: a path "/dev/ttyUSB0" leads to instead of a simulator of its own
    (a link to a scripted gateway's terminal, say). before_panel: a shell
    command run in the panel's namespace just before the panel starts, to
    take the line away from it, for instance."""

    def __init__(self, *sim_args, layout_dir=LAYOUT_DIR, sharing=None, line=None,
                 before_panel=None):
        self.layout_dir = layout_dir
        self.before_panel = before_panel
        self.desktop = Desktop.get()
        self.dir = tempfile.mkdtemp(prefix="panel.", dir=self.desktop.dir)
        self.trace_path = os.path.join(self.dir, "sim-trace.log")
        self.stderr_path = os.path.join(self.dir, "panel-stderr.log")
        self.sim = self.panel = None
        self._widgets = {}
        try:
            if sharing is not None:
                self.trace_path, self.slave = sharing.trace_path, sharing.slave
            elif line is not None:
                self.slave = line
                open(self.trace_path, "w").close()
            else:
                self._start_sim(sim_args)
            self._start_panel()
        except BaseException:
            self.stop()
            raise

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()

    def _start_sim(self, sim_args):
        self.sim, self.slave = start_sim(self.trace_path, *sim_args)

    def _start_panel(self):
        command = [binary("SERVO_PANEL_BIN", "bin/servo-panel")]
        if self.before_panel:
            # exec: the panel keeps the process id the tests know it by.
            command = ["/bin/sh", "-c", self.before_panel + '\nexec "$0"', command[0]]
        with open(self.stderr_path, "wb") as err:
            self.panel = subprocess.Popen(
                [str(DEVNS), self.slave, "--", *command],
                cwd=self.layout_dir, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                stderr=err, preexec_fn=_die_with_parent)
        self.app = wait_for(self._ready_app, START_DEADLINE, "the panel on the accessibility bus")

    def _ready_app(self):
        if self.panel.poll() is not None:
            raise RuntimeError(f"servo-panel exited with {self.panel.returncode}: "
                               + self.stderr())
        app = self.desktop.application(self.panel.pid)
        # Ready once its window is laid out and showing on the screen.
        if app is None or app.childCount == 0:
            return None
        return app if self._find(app, "Refresh telemetry", showing=True) else None

    def _find(self, root, name, showing=False):
        """The button, toggle button or entry of that name (a frame may share it),
        or the label whose accessible description it is."""
        atspi = self.desktop.atspi
        roles = (atspi.ROLE_PUSH_BUTTON, atspi.ROLE_TOGGLE_BUTTON, atspi.ROLE_TEXT)
        labels = (atspi.ROLE_LABEL, atspi.ROLE_STATUS_BAR)
        found = atspi.findDescendant(
            root, lambda a: a is not None and (
                (a.name == name and a.getRole() in roles) or
                (a.description == name and a.getRole() in labels)))
        if found is None or (showing and not found.getState().contains(atspi.STATE_SHOWING)):
            return None
        return found

    def stop(self):
        _stop(self.panel)
        _stop(self.sim)
        if self.sim is not None:
            self.sim.stdout.close()

    # Widgets and the pointer.

    def widget(self, name):
        if name not in self._widgets:
            found = self._find(self.app, name)
            if found is None:
                raise AssertionError(f"no widget named {name!r} in the panel")
            self._widgets[name] = found
        return self._widgets[name]

    def centre(self, name):
        box = self.widget(name).queryComponent().getExtents(self.desktop.atspi.DESKTOP_COORDS)
        return box.x + box.width // 2, box.y + box.height // 2

    def move_window(self, x, y):
        """Moves the panel's window, so that a second panel's does not hide it."""
        before = self.centre("Refresh telemetry")
        windows = subprocess.run(["xdotool", "search", "--pid", str(self.panel.pid)],
                                 capture_output=True, text=True).stdout.split()
        for window in windows:
            self.desktop.xdotool("windowmove", window, x, y)
        wait_for(lambda: self.centre("Refresh telemetry") != before, ACTION_DEADLINE,
                 "the window in its new place")

    def click(self, name):
        self.desktop.xdotool("mousemove", *self.centre(name), "click", "1")

    def press(self, name):
        self.desktop.xdotool("mousemove", *self.centre(name), "mousedown", "1")

    def key(self, *keys):
        self.desktop.xdotool("key", *keys)

    def focus(self, name):
        """Gives the widget the keyboard focus, without a click."""
        self.widget(name).queryComponent().grabFocus()
        wait_for(lambda: self.focused(name), ACTION_DEADLINE, f"the focus on {name}")

    def focused(self, name):
        return self.widget(name).getState().contains(self.desktop.atspi.STATE_FOCUSED)

    def checked(self, name):
        return self.widget(name).getState().contains(self.desktop.atspi.STATE_CHECKED)

    def release(self):
        self.desktop.xdotool("mouseup", "1")

    def type_into(self, name, text):
        """Replaces an entry's text as a person does: click, select all, type."""
        self.click(name)
        self.desktop.xdotool("key", "ctrl+a")
        if text:
            self.desktop.xdotool("type", "--", text)
        else:
            self.desktop.xdotool("key", "BackSpace")
        wait_for(lambda: self.text(name) == text, ACTION_DEADLINE, f"{text!r} in {name}")

    def text(self, name):
        """An entry's text, or a label's, found by its name or description."""
        widget = self.widget(name)
        if widget.getRole() in (self.desktop.atspi.ROLE_LABEL, self.desktop.atspi.ROLE_STATUS_BAR):
            return widget.name
        return widget.queryText().getText(0, -1)

    def status(self):
        return self.text("Status")

    def alarms(self, servo):
        return self.text(f"Servo {servo} alarms")

    def wait_status(self, text, deadline=ACTION_DEADLINE):
        """Waits until the status line says text."""
        try:
            return wait_for(lambda: self.status() == text, deadline, f"the status {text!r}")
        except AssertionError:
            raise AssertionError(f"the status line says {self.status()!r}, not {text!r}") from None

    # The message before the panel closes.

    def dialog(self, deadline=ACTION_DEADLINE):
        """The panel's message dialog, once it shows: (primary, secondary text)."""
        atspi = self.desktop.atspi

        def shown():
            for window in self.app:
                if window is not None and window.getRole() in (atspi.ROLE_ALERT, atspi.ROLE_DIALOG):
                    texts = [a.name for a in _descendants(window) if a.getRole() == atspi.ROLE_LABEL]
                    if len(texts) >= 2:
                        return window, texts
            return None

        self._dialog, texts = wait_for(shown, deadline, "the panel's message")
        return texts[0], texts[1]

    def dismiss(self, how="button"):
        """Closes the message: with its button, or as a window manager closes a window."""
        atspi = self.desktop.atspi
        if how == "button":
            button = atspi.findDescendant(
                self._dialog, lambda a: a is not None and a.getRole() == atspi.ROLE_PUSH_BUTTON)
            box = button.queryComponent().getExtents(atspi.DESKTOP_COORDS)
            self.desktop.xdotool("mousemove", box.x + box.width // 2, box.y + box.height // 2,
                                 "click", "1")
        else:
            found = subprocess.run(
                ["xdotool", "search", "--all", "--pid", str(self.panel.pid), "--name",
                 "^Servo panel: the line is lost$"],
                check=True, capture_output=True, text=True).stdout.split()
            _send_close_request(int(found[0]))

    def wait_texts(self, names, predicate, deadline=ACTION_DEADLINE):
        """Waits until predicate holds for the texts of all the named entries."""
        def texts():
            values = {n: self.text(n) for n in names}
            return values if all(predicate(v) for v in values.values()) else None
        return wait_for(texts, deadline, f"texts of {names}")

    # The line, as the simulator saw it.

    def timed_trace(self):
        """(milliseconds, arrow, frame) from the simulator's trace, in order."""
        with open(self.trace_path, errors="replace") as f:
            return [(float(m.group(1)), m.group(2), m.group(3).upper())
                    for m in map(TRACE_LINE.search, f) if m]

    def trace(self):
        """(arrow, frame) pairs from the simulator's trace, in order."""
        return [(arrow, text) for _, arrow, text in self.timed_trace()]

    def requests(self):
        return [text for arrow, text in self.trace() if arrow == "<-"]

    def exchanges(self):
        """(request, reply or None) pairs, in order."""
        pairs = []
        for arrow, text in self.trace():
            if arrow == "<-":
                pairs.append([text, None])
            elif pairs and pairs[-1][1] is None:
                pairs[-1][1] = text
        return [tuple(p) for p in pairs]

    def wait_requests(self, count, deadline=ACTION_DEADLINE):
        """Waits until the line has carried count requests in all; returns them."""
        return wait_for(lambda: len(self.requests()) >= count and self.requests(),
                        deadline, f"{count} requests on the line")

    def wait_trace(self, count, deadline=ACTION_DEADLINE):
        """Waits until the trace holds count lines (requests and replies); returns them."""
        return wait_for(lambda: len(self.timed_trace()) >= count and self.timed_trace(),
                        deadline, f"{count} lines in the trace")

    def act(self, action, count):
        """Runs action (a click, say) and returns the count requests it sent."""
        before = len(self.requests())
        action()
        return self.wait_requests(before + count)[before:]

    # The process and its line.

    def stderr(self):
        with open(self.stderr_path, errors="replace") as f:
            return f.read()

    def wait_exit(self, deadline=ACTION_DEADLINE):
        """The panel's exit status, once it has ended."""
        try:
            return self.panel.wait(timeout=deadline)
        except subprocess.TimeoutExpired:
            raise AssertionError(f"the panel is still running after {deadline} s") from None

    def dev(self, name):
        """The path, from outside, of a name in the panel's private /dev."""
        return f"/proc/{self.panel.pid}/root/dev/{name}"

    def fds(self):
        """Targets of the panel's open descriptors."""
        fd_dir = f"/proc/{self.panel.pid}/fd"
        targets = []
        for fd in os.listdir(fd_dir):
            try:
                targets.append(os.readlink(os.path.join(fd_dir, fd)))
            except FileNotFoundError:
                continue
        return targets

    def line_settings(self):
        """The slave's terminal settings, read from outside the panel."""
        fd = os.open(self.slave, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
        try:
            return termios.tcgetattr(fd)
        finally:
            os.close(fd)

    # The servos asked directly, as a second program on the line would while
    # the panel is idle: to set a test up and to look at the servos after it.

    def exchange(self, request, deadline=2.0):
        """Sends one request frame and returns the reply frame's text."""
        fd = os.open(self.slave, os.O_RDWR | os.O_NOCTTY)
        try:
            # The lock serial programs take, so no panel action runs meanwhile.
            fcntl.flock(fd, fcntl.LOCK_EX)
            settings = termios.tcgetattr(fd)
            tty.setraw(fd)
            try:
                termios.tcflush(fd, termios.TCIOFLUSH)
                os.write(fd, request.encode())
                return _read_frame(fd, deadline)
            finally:
                termios.tcsetattr(fd, termios.TCSANOW, settings)
        finally:
            os.close(fd)

    def read_register(self, servo, address):
        return reply_value(self.exchange(read_word(servo, address)))

    def write_register(self, servo, address, value):
        self.exchange(write_word(servo, address, value))

    # The window, as a window manager or another client sees it.

    def window(self):
        """The X id of the panel's window (found once, while it is mapped)."""
        if not hasattr(self, "_window"):
            # --all: both conditions, or GTK's unmapped leader window matches too.
            found = subprocess.run(
                ["xdotool", "search", "--all", "--pid", str(self.panel.pid),
                 "--name", "^Servo panel$"],
                check=True, capture_output=True, text=True).stdout.split()
            self._window = int(found[0])
        return self._window

    def close_request(self):
        """WM_DELETE_WINDOW, as a window manager sends it when the user closes the window."""
        _send_close_request(self.window())


def start_sim(trace_path, *sim_args):
    """gateway-sim with its trace in trace_path: the process and its line."""
    with open(trace_path, "wb") as trace:
        sim = subprocess.Popen(
            [binary("GATEWAY_SIM_BIN", "bin/gateway-sim"), "--trace", *sim_args],
            stdout=subprocess.PIPE, stderr=trace, preexec_fn=_die_with_parent)
    try:
        return sim, _read_line(sim.stdout, START_DEADLINE, "gateway-sim")
    except BaseException:
        _stop(sim)
        raise


def trace_requests(trace_path):
    """The requests in a simulator's trace, in order."""
    with open(trace_path, errors="replace") as f:
        return [m.group(3).upper() for m in map(TRACE_LINE.search, f) if m and m.group(2) == "<-"]


def run_until_exit(slave, layout_dir, deadline=START_DEADLINE):
    """Runs servo-panel from layout_dir with "/dev/ttyUSB0" on slave, as Panel
    does, for a start-up that must end by itself: its exit status and stderr."""
    env = dict(os.environ, NO_AT_BRIDGE="1")
    try:
        done = subprocess.run([str(DEVNS), slave, "--", binary("SERVO_PANEL_BIN", "bin/servo-panel")],
                              cwd=layout_dir, env=env, stdin=subprocess.DEVNULL,
                              capture_output=True, text=True, timeout=deadline,
                              preexec_fn=_die_with_parent)
    except subprocess.TimeoutExpired:
        raise AssertionError(f"the panel still runs after {deadline} s") from None
    return done.returncode, done.stderr


def _descendants(accessible):
    for child in accessible:
        if child is not None:
            yield child
            yield from _descendants(child)


def _read_frame(fd, deadline):
    """Characters up to a frame's '&' and its two checksum digits."""
    end = time.monotonic() + deadline
    data = ""
    while not re.search(r"%[^%]*&..", data):
        left = end - time.monotonic()
        if left <= 0 or not select.select([fd], [], [], left)[0]:
            raise AssertionError(f"no reply frame within {deadline} s: {data!r}")
        data += os.read(fd, 64).decode(errors="replace")
    return re.search(r"%[^%]*&..", data).group(0).upper()
