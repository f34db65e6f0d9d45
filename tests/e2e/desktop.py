"""The private desktop the end-to-end tests run the panel on: Xvfb and a
D-Bus session bus, so the accessibility bus works; and the helpers for the
processes they start."""

import atexit
import ctypes
import os
import select
import shutil
import signal
import subprocess
import tempfile
import time
import warnings
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]

# Generous bounds: a loaded machine running the suite in parallel is slow.
START_DEADLINE = 20.0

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
