"""The window says what happened: the status line after each action, each
servo's alarms after every reply, and a message before the panel closes on a
lost line; controls that tell the truth (the LED toggle, input made during
an action) and work from the keyboard."""

import fcntl
import os
import pty
import select
import re
import shutil
import subprocess
import tempfile
import threading
import time
import tty
import unittest

from panel_driver import (LED_UNTOLD, READ_BYTE, READ_WORD, Panel, frame, ping, read_word,
                          wait_for, write_byte, write_word)

CW, CCW, GOAL, SPEED, LED, POSITION = 6, 8, 30, 32, 25, 36
OPEN_FAILED = 'CommChannel::openChannel("/dev/ttyUSB0"): '
SILENT = "The gateway is not answering (10 of 10 requests timed out)."


class StatusLineTest(unittest.TestCase):
    def test_each_action_says_what_it_did(self):
        # (what to do first, the button, the status line after it)
        rows = [
            ([], "Refresh telemetry", "Telemetry read from both servos."),
            ([], "Refresh settings", "Settings read from both servos."),
            ([("Servo 1 goal position", "800")], "Servo 1 move to goal",
             "Goal position 800 sent to servo 1."),
            ([("Servo 2 new moving speed", "65836")], "Servo 2 set moving speed",
             "Moving speed of servo 2 takes 0 to 2047: 65836 is outside that range; "
             "nothing sent."),
            ([("Servo 1 goal position", "")], "Servo 1 move to goal",
             "Goal position of servo 1: no number in the entry; nothing sent."),
            ([], "Servo 1 LED", "LED of servo 1 switched on."),
            ([("Servo 1 synchronised goal position", "512"),
              ("Servo 2 synchronised goal position", "100")], "Synchronised move",
             "Goal positions 512 and 100 sent to servos 1 and 2 in one frame."),
        ]
        with Panel() as panel:
            self.assertEqual(panel.widget("Status").getRole(),
                             panel.desktop.atspi.ROLE_STATUS_BAR)
            for typed, button, status in rows:
                with self.subTest(button=button, status=status):
                    for entry, text in typed:
                        panel.type_into(entry, text)
                    panel.click(button)
                    panel.wait_status(status)

    def test_readings_say_what_they_mean_beside_the_raw_numbers(self):
        with Panel() as panel:
            # Servo 1 in wheel mode, turning clockwise (bit 10) at 50.
            for address, value in ((CW, 0), (CCW, 0), (SPEED, 1074)):
                panel.write_register(1, address, value)
            panel.act(lambda: panel.click("Refresh settings"), 10)
            panel.act(lambda: panel.click("Refresh telemetry"), 10)
            self.assertEqual(panel.text("Servo 1 moving speed"), "1074")
            self.assertEqual(panel.text("Servo 1 present speed"), "1074")
            labels = _label_texts(panel)
            for meaning, count in (("CW 50 (5.6 rpm)", 2), ("0: top speed", 1), ("12.0 V", 2),
                                   ("75.1°", 1), ("300.0°", 1)):
                with self.subTest(meaning=meaning):
                    self.assertEqual(labels.count(meaning), count, labels)

    def test_failures_are_named_in_plain_words(self):
        rows = [  # (simulator options, the status line after a telemetry refresh)
            (["--silent"], SILENT),
            (["--delay", "120"], "The gateway answers too late (10 of 10 requests timed out; "
                                 "their replies came after the 100 ms limit)."),
            (["--absent", "2"], "Servo 2 did not answer."),
            (["--absent", "2", "--error-flags", "1:24"],
             "Servo 1 reports errors: Overload, Overheating. 1 more problem."),
        ]
        for options, status in rows:
            with self.subTest(options=options), Panel(*options) as panel:
                if status == SILENT:
                    _put_status_line_above_the_screens_bottom(panel, 120)
                panel.click("Refresh telemetry")
                panel.wait_status(status, deadline=15)
                if status == SILENT:
                    self.assert_checks_open_on_the_screen(panel)

    def assert_checks_open_on_the_screen(self, panel):
        # The button's tooltip first: GTK's tooltip window then has its one
        # line's size when it places the list of checks, which is taller than
        # the room below the status line and must open upwards.
        wait_for(lambda: _tooltip(panel), 10, "the button's tooltip")
        x, y = panel.centre("Status")
        panel.desktop.xdotool("mousemove", x, y, "mousemove", x + 2, y)
        top, height = wait_for(lambda: (_tooltip(panel) or (0, 0))[1] > 120 and _tooltip(panel),
                               10, "the status line's tooltip, taller than the room below it")
        self.assertGreaterEqual(top, 0)
        self.assertLessEqual(top + height, _screen_height(), "the tooltip runs off the screen")


    def test_a_line_another_program_keeps_is_named(self):
        with Panel() as panel:
            holder = os.open(panel.slave, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
            try:
                fcntl.flock(holder, fcntl.LOCK_EX)
                panel.click("Refresh telemetry")
                panel.wait_status("Line busy: another program is using /dev/ttyUSB0.")
            finally:
                os.close(holder)
            self.assertEqual(panel.requests(), [])


class AlarmTest(unittest.TestCase):
    def test_error_flags_show_beside_each_servo_and_go_to_stderr(self):
        with Panel("--error-flags", "1:24", "--absent", "2") as panel:
            panel.act(lambda: panel.click("Refresh telemetry"), 10)
            wait_for(lambda: panel.alarms(1) == "Overload, Overheating", 10, "servo 1's alarms")
            wait_for(lambda: panel.alarms(2) == "Not answering", 10, "servo 2's alarms")
            lines = panel.stderr().splitlines()
        # Once per reply: servo 1's ping and four reads, servo 2's as well.
        for flag, count in (("Overload error", 5), ("Overheating error", 5), ("Device timeout", 5)):
            with self.subTest(flag=flag):
                self.assertEqual(lines.count(f"DxComm -> Error on returned packet: {flag}"), count,
                                 lines)

    def test_a_refused_goal_shows_until_a_clean_reply_clears_it(self):
        with Panel() as panel:
            panel.write_register(1, CW, 200)
            panel.write_register(1, CCW, 800)
            # Outside 200 to 800: the servo refuses it, angle limit error 0x02.
            # (A goal beyond 1023, which it would refuse with Range, never
            # leaves the panel.)
            panel.type_into("Servo 1 goal position", "100")
            panel.act(lambda: panel.click("Servo 1 move to goal"), 2)
            wait_for(lambda: panel.alarms(1) == "Angle limit", 10, "the alarm Angle limit")
            panel.wait_status("Servo 1 reports an error: Angle limit.")
            # The ping and the write of the LED come back clean.
            panel.act(lambda: panel.click("Servo 1 LED"), 2)
            wait_for(lambda: panel.alarms(1) == "", 10, "servo 1's alarms cleared")
            panel.wait_status("LED of servo 1 switched on.")


class ControlsTest(unittest.TestCase):
    def test_led_toggle_goes_back_when_the_write_fails_and_sends_nothing_more(self):
        for options in (["--absent", "1"], ["--silent"]):
            with self.subTest(options=options), Panel(*options) as panel:
                sent = panel.act(lambda: panel.click("Servo 1 LED"), 2)
                self.assertEqual(sent, [ping(1), write_byte(1, LED, 1)])
                wait_for(lambda: not panel.checked("Servo 1 LED"), 10, "the toggle back off")
                # Never told anything: its words claim neither.
                self.assertEqual(panel.widget("Servo 1 LED").description, LED_UNTOLD)
                time.sleep(0.3)
                self.assertEqual(len(panel.requests()), 2)
                self.assertTrue(panel.status().endswith("The LED toggle is back to off."),
                                panel.status())

    def test_clicks_during_an_action_wait_their_turn_and_a_release_still_stops(self):
        # A silent gateway: every exchange takes its whole time, a refresh
        # well over a second, a press most of one.
        with Panel("--silent") as panel:
            panel.type_into("Servo 1 turning speed", "100")
            led = panel.centre("Servo 1 LED")
            settings = panel.centre("Refresh settings")
            hold = panel.centre("Servo 1 hold to turn")
            panel.status()  # found now: a search of the whole window waits for each exchange
            panel.click("Refresh telemetry")
            panel.wait_requests(1)
            panel.desktop.xdotool("mousemove", *led, "click", "1", "mousemove", *settings,
                                  "click", "1")
            # The window answers meanwhile: the status line says how far the
            # refresh has got, and what waits for it.
            waiting = re.compile(r"Reading telemetry: \d+ of 10\. "
                                 r"Next: LED of servo 1 and 1 more action\.")
            wait_for(lambda: waiting.fullmatch(panel.status()), 5, "the words of a waiting click")
            self.assertLess(len(panel.requests()), 10, "the clicks came after the refresh")
            # Each click in its turn, whole, in the order they were made.
            sent = panel.wait_requests(10 + 2 + 10)
            self.assertEqual(sent[10:12], [ping(1), write_byte(1, LED, 1)])
            self.assertEqual(sent[12:16], [ping(1), ping(2), read_word(1, SPEED), read_word(1, CW)])
            panel.wait_status("The gateway is not answering (10 of 10 requests timed out).")
            time.sleep(0.3)
            self.assertEqual(len(panel.requests()), 22, "a click ran twice")
            self.assertFalse(panel.checked("Servo 1 LED"))
            # Pressed and let go at once: the release comes while the press
            # still runs, and must stop the servo all the same.
            panel.desktop.xdotool("mousemove", *hold, "mousedown", "1", "mouseup", "1")
            sent = panel.wait_requests(22 + 7 + 5)[22:]
        self.assertEqual(sent[4:7], [write_word(1, SPEED, 100), write_word(1, CCW, 0),
                                     write_word(1, CW, 0)])
        # Nothing read, so the full range and -1 as the goal (see test_runaway.py).
        self.assertEqual(sent[7:], [ping(1), read_word(1, POSITION), write_word(1, GOAL, 0xFFFF),
                                    write_word(1, CCW, 1023), write_word(1, CW, 0)])

    def test_enter_in_a_command_entry_runs_its_button(self):
        rows = [  # (entry, text, the requests Enter sends)
            ("Servo 1 goal position", "300", [ping(1), write_word(1, GOAL, 300)]),
            ("Servo 2 new moving speed", "200", [ping(2), write_word(2, SPEED, 200)]),
            ("Servo 2 synchronised goal position", "100",
             [ping(1), ping(2), "%0801071E010002026400&69"]),
        ]
        with Panel() as panel:
            panel.type_into("Servo 1 synchronised goal position", "512")
            for entry, text, requests in rows:
                with self.subTest(entry=entry):
                    panel.type_into(entry, text)
                    self.assertEqual(panel.act(lambda: panel.key("Return"), len(requests)),
                                     requests)
            time.sleep(0.3)
            self.assertEqual(len(panel.requests()), 7, "Enter ran more than its button")

    def test_space_held_on_hold_to_turn_turns_and_its_release_stops(self):
        with Panel() as panel:
            panel.type_into("Servo 2 turning speed", "300")
            panel.focus("Servo 2 hold to turn")
            sent = panel.act(lambda: panel.desktop.xdotool("keydown", "space"), 7)
            self.assertEqual(sent[4:], [write_word(2, SPEED, 300), write_word(2, CCW, 0),
                                        write_word(2, CW, 0)])
            # Long enough for the key to repeat: the repeats send nothing.
            time.sleep(1.5)
            self.assertEqual(len(panel.requests()), 7)
            sent = panel.act(lambda: panel.desktop.xdotool("keyup", "space"), 6)
            self.assertEqual(sent[:2], [ping(2), read_word(2, POSITION)])
            self.assertEqual(sent[3:], [write_word(2, CCW, 1023), write_word(2, SPEED, 0),
                                        write_word(2, CW, 0)])
            first = panel.read_register(2, POSITION)
            time.sleep(0.3)
            self.assertEqual(panel.read_register(2, POSITION), first, "servo 2 still turns")
            # Its release goes where the focus is: moving the focus away stops it too.
            # (Back to the turning speed, where a repeating Space only types blanks.)
            panel.act(lambda: panel.desktop.xdotool("keydown", "space"), 7)
            sent = panel.act(lambda: panel.key("shift+Tab"), 6)
            self.assertEqual(sent[:2], [ping(2), read_word(2, POSITION)])
            count = len(panel.requests())
            panel.desktop.xdotool("keyup", "space")
            time.sleep(0.3)
            self.assertEqual(len(panel.requests()), count, "the release sent more")

    def test_focus_starts_in_a_command_entry_and_readings_cannot_be_typed_into(self):
        with Panel() as panel:
            # Keys go to the window under the pointer on a server without a window manager.
            panel.desktop.xdotool("mousemove", *panel.centre("Status"))
            wait_for(lambda: panel.focused("Servo 1 goal position"), 10, "the first focus")
            panel.act(lambda: panel.click("Refresh telemetry"), 10)
            shown = panel.text("Servo 1 present position")
            panel.click("Servo 1 present position")
            panel.key("ctrl+a", "BackSpace", "7")
            time.sleep(0.3)
            self.assertEqual(panel.text("Servo 1 present position"), shown)


class LineLostTest(unittest.TestCase):
    def test_message_for_a_line_that_will_not_open_then_status_1(self):
        rows = [  # (what, shell step in the panel's namespace, the error, hint words, dismissed by)
            ("no device", "rm /dev/ttyUSB0", "No such file or directory",
             "Is the USB serial adapter plugged in?", "button"),
            # The node belongs to a user the namespace does not map, so even its
            # root may not open it, as a user outside the dialout group may not.
            ("permission denied", None, "Permission denied", "dialout group", "window"),
        ]
        for what, step, error, hint, how in rows:
            with self.subTest(what), Panel(before_panel=step) as panel:
                if step is None:
                    os.chown(panel.slave, 4242, 4242)
                    os.chmod(panel.slave, 0o600)
                panel.click("Refresh telemetry")
                primary, secondary = panel.dialog()
                self.assertEqual(primary, OPEN_FAILED + error)
                self.assertIn(hint, secondary)
                self.assertIn(OPEN_FAILED + error, panel.stderr().splitlines())
                panel.dismiss(how)
                self.assertEqual(panel.wait_exit(), 1)

    def test_a_turning_servo_is_stopped_before_the_message(self):
        with ScriptedGateway() as gateway, Panel(line=gateway.link) as panel:
            panel.type_into("Servo 1 turning speed", "100")
            panel.press("Servo 1 hold to turn")
            wait_for(lambda: len(gateway.requests) == 7, 10, "the press's requests")
            # The next request finds the line gone; the stop finds another.
            gateway.hang_up_on_next_request()
            panel.key("alt+t")  # Refresh telemetry, while the button is held
            primary, secondary = panel.dialog()
            panel.release()
            # The other end hung up: end of input.
            self.assertEqual(primary, "DevCommUsb: comm channel seems to be closed, try again?")
            self.assertIn("unplugged", secondary)
            self.assertEqual(gateway.requests[7], ping(1))
            self.assertEqual(gateway.requests[8:], [
                ping(1), read_word(1, POSITION), write_word(1, GOAL, 0), write_word(1, CCW, 1023),
                write_word(1, SPEED, 0), write_word(1, CW, 0)])
            panel.dismiss()
            self.assertEqual(panel.wait_exit(), 1)

    def test_a_stop_that_finds_the_line_gone_too_shows_the_first_message(self):
        with Panel() as panel:
            panel.type_into("Servo 1 turning speed", "100")
            panel.act(lambda: panel.press("Servo 1 hold to turn"), 7)
            os.unlink(f"/proc/{panel.panel.pid}/root/dev/ttyUSB0")  # the adapter unplugged
            panel.key("alt+t")
            primary, _ = panel.dialog()
            panel.release()
            self.assertEqual(primary, OPEN_FAILED + "No such file or directory")
            # The refresh's open, then the stop's: one message for both.
            self.assertEqual(panel.stderr().count(OPEN_FAILED), 2, panel.stderr())
            panel.dismiss()
            self.assertEqual(panel.wait_exit(), 1)


def _screen_height():
    root = subprocess.run(["xwininfo", "-root"], check=True, capture_output=True, text=True).stdout
    return int(root.split("Height:")[1].split()[0])


def _top_and_height(window):
    info = subprocess.run(["xwininfo", "-id", str(window)], check=True, capture_output=True,
                          text=True).stdout
    return tuple(int(info.split(field)[1].split()[0])
                 for field in ("Absolute upper-left Y:", "Height:"))


def _put_status_line_above_the_screens_bottom(panel, room):
    """Moves the window so that room pixels are left below its status line."""
    top, _ = _top_and_height(panel.window())
    _, status = panel.centre("Status")
    panel.move_window(0, _screen_height() - room - (status - top))


def _tooltip(panel):
    """The top and height of the panel's tooltip window, while one shows."""
    found = subprocess.run(["xdotool", "search", "--all", "--onlyvisible", "--pid",
                            str(panel.panel.pid), "--name", "^servo-panel$"],
                           capture_output=True, text=True).stdout.split()
    return _top_and_height(found[0]) if found else None


def _label_texts(panel):
    atspi = panel.desktop.atspi
    found = atspi.findAllDescendants(
        panel.app, lambda a: a is not None and a.getRole() == atspi.ROLE_LABEL)
    return [label.name for label in found]


class ScriptedGateway:
    """A gateway on a pseudo-terminal of its own that answers every request with
    a clean status and zeros, and can hang up on the next request after
    moving its link to a fresh terminal, as a line that goes away and comes
    back would. requests: every request frame, in order."""

    REPLY_DATA = {READ_WORD: 3, READ_BYTE: 2}

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="scripted-gateway.")
        self.requests = []
        self._hang_up = False
        self._stop = False
        self._master = self._open()
        self.link = os.path.join(self.dir, "line")
        self._point_link()
        self._thread = threading.Thread(target=self._serve, daemon=True)
        self._thread.start()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self._stop = True
        self._thread.join(timeout=5)
        os.close(self._master)
        shutil.rmtree(self.dir, ignore_errors=True)

    def hang_up_on_next_request(self):
        self._hang_up = True

    def _open(self):
        master, slave = pty.openpty()
        tty.setraw(slave)
        self._slave_path = os.ttyname(slave)
        os.close(slave)
        return master

    def _point_link(self):
        temporary = self.link + ".new"
        os.symlink(self._slave_path, temporary)
        os.replace(temporary, self.link)

    def _serve(self):
        text = ""
        while not self._stop:
            if not select.select([self._master], [], [], 0.05)[0]:
                continue
            try:
                text += os.read(self._master, 256).decode(errors="replace")
            except OSError:  # no slave open just now
                time.sleep(0.01)
                continue
            while "&" in text and len(text) >= text.index("&") + 3:
                end = text.index("&") + 3
                request, text = text[text.rfind("%", 0, end):end], text[end:]
                self.requests.append(request)
                if self._hang_up:
                    self._hang_up = False
                    old = self._master
                    self._master = self._open()
                    self._point_link()
                    os.close(old)
                    text = ""
                    break
                code = int(request[1:3], 16)
                data = [0] * self.REPLY_DATA.get(code, 1)
                os.write(self._master, frame(code, int(request[3:5], 16), data).encode())


if __name__ == "__main__":
    unittest.main()
