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

import atexit
import ctypes
import fcntl
import os
import re
import select
import shutil
import signal
import subprocess
import tempfile
import termios
import time
import tty
import warnings
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]
DEVNS = REPO / "scripts" / "lib" / "devns.sh"
LAYOUT_DIR = REPO / "ui"

# Generous bounds: a loaded machine running the suite in parallel is slow.
START_DEADLINE = 20.0
ACTION_DEADLINE = 10.0

# A request or a reply in the simulator's trace: milliseconds since its
# start, the arrow, then the frame.
TRACE_LINE = re.compile(r"([0-9.]+)\s*ms\s+(<-|->)\s+(%[0-9A-Fa-f]*&[0-9A-Fa-f]{2})")

_libc = ctypes.CDLL(None, use_errno=True)
_PR_SET_PDEATHSIG = 1


def _die_with_parent():
    # A test killed by its CTest timeout must not leave servers behind.
    _libc.prctl(_PR_SET_PDEATHSIG, signal.SIGKILL)


def binary(env_name, relative):
    path = os.environ.get(env_name) or str(REPO / "build" / relative)
    if not os.access(path, os.X_OK):
        raise RuntimeError(f"{env_name}: no executable at {path}")
    return path


def frame(code, port, payload):
    """The gateway frame text for a request: '%', bytes in hex, '&', checksum."""
    body = [code, port, len(payload)] + list(payload)
    checksum = -sum(body) & 0xFF
    return "%" + "".join(f"{b:02X}" for b in body) + f"&{checksum:02X}"


def word(value):
    """A 16-bit value as it travels: low byte, then high byte."""
    return [value & 0xFF, (value >> 8) & 0xFF]


PING, READ_BYTE, WRITE_BYTE, READ_WORD, WRITE_WORD, SYNC_WRITE_WORD = 1, 3, 4, 5, 6, 8


def ping(servo):
    return frame(PING, 1, [servo])


def read_byte(servo, address):
    return frame(READ_BYTE, 1, [servo, address])


def read_word(servo, address):
    return frame(READ_WORD, 1, [servo, address])


def write_byte(servo, address, value):
    return frame(WRITE_BYTE, 1, [servo, address, value])


def write_word(servo, address, value):
    return frame(WRITE_WORD, 1, [servo, address] + word(value))


def reply_value(text):
    """The value a read reply carries (-1 for a device timeout), from its frame text."""
    data = bytes.fromhex(text[7:-3])
    if not data or data[0] & 0x80:
        return -1
    return data[1] + 256 * data[2] if len(data) >= 3 else data[1]


def wait_for(predicate, deadline, what, interval=0.02):
    """Polls predicate until it returns something true; fails after deadline seconds."""
    end = time.monotonic() + deadline
    while True:
        result = predicate()
        if result:
            return result
        if time.monotonic() > end:
            raise AssertionError(f"timed out waiting for {what}")
        time.sleep(interval)


def _read_line(stream, deadline, what):
    end = time.monotonic() + deadline
    data = b""
    while not data.endswith(b"\n"):
        left = end - time.monotonic()
        if left <= 0 or not select.select([stream], [], [], left)[0]:
            raise RuntimeError(f"no line from {what} within {deadline} s")
        chunk = os.read(stream.fileno(), 1)
        if not chunk:
            raise RuntimeError(f"{what} closed its output: {data!r}")
        data += chunk
    return data.decode().strip()


def _stop(proc, sig=signal.SIGTERM):
    if proc is None or proc.poll() is not None:
        return
    proc.send_signal(sig)
    try:
        proc.wait(timeout=5)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


class Desktop:
    """Xvfb and a D-Bus session bus, shared by all panels of this process."""

    _instance = None

    @classmethod
    def get(cls):
        if cls._instance is None:
            cls._instance = cls()
            atexit.register(cls._instance.stop)
        return cls._instance

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="servo-panel-e2e.")
        runtime = os.path.join(self.dir, "runtime")
        os.mkdir(runtime, 0o700)
        # -noreset: a server that resets when its last client leaves (the
        # accessibility bus launcher is one) refuses the next for a moment.
        with open(os.path.join(self.dir, "xvfb.log"), "wb") as log:
            self.xvfb = subprocess.Popen(
                ["Xvfb", "-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                 "-noreset"],
                stdout=subprocess.PIPE, stderr=log, preexec_fn=_die_with_parent)
        os.environ.update({
            "DISPLAY": ":" + _read_line(self.xvfb.stdout, START_DEADLINE, "Xvfb"),
            # The accessibility bus puts its socket here; a shared default
            # would let parallel tests take each other's.
            "XDG_RUNTIME_DIR": runtime,
            "GDK_BACKEND": "x11",
            "NO_AT_BRIDGE": "0",
            "GTK_A11Y": "atk",
        })
        os.environ.pop("WAYLAND_DISPLAY", None)
        # Its own session, so the services it starts (the accessibility bus
        # and its registry) can be stopped with it as one process group.
        self.dbus = subprocess.Popen(
            ["dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, start_new_session=True,
            preexec_fn=_die_with_parent)
        # pyatspi reads the bus address when it is first imported, below.
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = _read_line(
            self.dbus.stdout, START_DEADLINE, "dbus-daemon")
        # pyatspi's own use of older GObject calls is none of these tests' business.
        warnings.filterwarnings("ignore", category=DeprecationWarning)
        warnings.filterwarnings("ignore", category=ImportWarning)
        import pyatspi
        self.atspi = pyatspi
        # A panel busy in an action answers late; a refresh against a
        # silent gateway takes over a second.
        pyatspi.setTimeout(10000, 20000)

    def stop(self):
        if self.dbus.poll() is None:
            os.killpg(self.dbus.pid, signal.SIGTERM)
            self.dbus.wait()
        _stop(self.xvfb)
        self.dbus.stdout.close()
        self.xvfb.stdout.close()
        # SERVO_PANEL_E2E_KEEP=1 keeps the logs (trace, panel's stderr, Xvfb's) to look at.
        if os.environ.get("SERVO_PANEL_E2E_KEEP") != "1":
            shutil.rmtree(self.dir, ignore_errors=True)

    def application(self, pid):
        for app in self.atspi.Registry.getDesktop(0):
            try:
                if app is not None and app.get_process_id() == pid:
                    return app
            except Exception:  # an application that just went away
                continue
        return None

    def xdotool(self, *args):
        subprocess.run(["xdotool", *map(str, args)], check=True)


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
        with open(self.trace_path, "wb") as trace:
            self.sim = subprocess.Popen(
                [binary("GATEWAY_SIM_BIN", "bin/gateway-sim"), "--trace", *sim_args],
                stdout=subprocess.PIPE, stderr=trace, preexec_fn=_die_with_parent)
        self.slave = _read_line(self.sim.stdout, START_DEADLINE, "gateway-sim")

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


class _XClientMessageEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                ("data", ctypes.c_long * 5), ("pad", ctypes.c_long * 12)]


def _send_close_request(window):
    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                               ctypes.c_void_p]
    x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = x11.XOpenDisplay(None)
    if not display:
        raise RuntimeError("cannot open the X display")
    try:
        event = _XClientMessageEvent(type=33, window=window, format=32,  # 33: ClientMessage
                                     message_type=x11.XInternAtom(display, b"WM_PROTOCOLS", 0))
        event.data[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
        if not x11.XSendEvent(display, window, 0, 0, ctypes.byref(event)):
            raise RuntimeError("XSendEvent failed")
        x11.XSync(display, 0)
    finally:
        x11.XCloseDisplay(display)
