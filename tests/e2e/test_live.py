"""The live view: the telemetry refresh again and again at the asked rate,
every other action between two refreshes, a silent gateway switching it off,
the plot drawn, and the samples saved as CSV."""

import csv
import os
import signal
import subprocess
import tempfile
import time
import unittest

from panel_driver import (READ_BYTE, READ_WORD, WRITE_BYTE, WRITE_WORD, Panel, ping, read_byte,
                          read_word, wait_for)

PING, SYNC_WRITE_WORD = 1, 8
SPEED, POSITION, GOAL, CW, CCW, LED = 38, 36, 30, 6, 8, 25
STOPPED_SILENT = "Live view stopped: the gateway is not answering."
# The requests of one telemetry refresh, in order.
REFRESH = [ping(1), ping(2)] + [op(servo, address) for servo in (1, 2) for op, address in
                                ((read_word, 38), (read_word, 36), (read_byte, 43), (read_byte, 42))]
CSV_HEADER = ["time_s", "servo", "present_speed", "present_position", "present_temperature",
              "present_voltage"]
SERVO_COLOURS = {1: (28, 112, 217), 2: (230, 97, 0)}  # as the plot draws them


def request_words(text):
    """(instruction, servo, address) of a request frame; servo and address 0 where it has none."""
    data = bytes.fromhex(text[1:text.index("&")])
    payload = data[3:]
    if data[0] == SYNC_WRITE_WORD:
        return (data[0], 0, payload[0])
    return (data[0], payload[0] if payload else 0, payload[1] if len(payload) > 1 else 0)


def split_requests(requests):
    """The line's requests as (refresh start indices, the runs of other requests between them).
    A request that belongs to no whole refresh lands in a run, so a refresh cut by
    another action shows as a run that holds refresh requests."""
    starts, runs, i = [], [], 0
    while i < len(requests):
        if requests[i:i + len(REFRESH)] == REFRESH:
            starts.append(i)
            i += len(REFRESH)
            continue
        if not runs or runs[-1][1] != i:
            runs.append([i, i])
        runs[-1][1] = i + 1
        i += 1
    return starts, [requests[a:b] for a, b in runs]


def accessible(panel, name, role):
    atspi = panel.desktop.atspi
    found = atspi.findDescendant(
        panel.app, lambda a: a is not None and a.name == name and a.getRole() == role)
    if found is None:
        raise AssertionError(f"no {name!r} in the panel")
    return found


def set_rate(panel, rate):
    spin = accessible(panel, "Live refreshes a second", panel.desktop.atspi.ROLE_SPIN_BUTTON)
    spin.queryValue().currentValue = rate
    wait_for(lambda: spin.queryValue().currentValue == rate, 10, f"the rate {rate}")


def refresh_starts(panel):
    """When each whole refresh began, in ms of the simulator's clock."""
    timed = [(ms, text) for ms, arrow, text in panel.timed_trace() if arrow == "<-"]
    starts, _ = split_requests([text for _, text in timed])
    return [timed[i][0] for i in starts]


def wait_refreshes(panel, count, deadline=10):
    before = len(refresh_starts(panel))
    wait_for(lambda: len(refresh_starts(panel)) >= before + count, deadline,
             f"{count} more refreshes")


def settled(value, quiet=0.5, deadline=10):
    """value() once it has stayed the same for quiet seconds."""
    last, since, end = value(), time.monotonic(), time.monotonic() + deadline
    while time.monotonic() - since < quiet:
        if time.monotonic() > end:
            raise AssertionError("the value never settled")
        time.sleep(0.05)
        now = value()
        if now != last:
            last, since = now, time.monotonic()
    return last


def screen_pixels(box):
    """The screen's pixels in box (x, y, width, height), as (r, g, b), row by row."""
    x, y, w, h = box
    ppm = subprocess.run(["import", "-window", "root", "-depth", "8", "ppm:-"], check=True,
                         capture_output=True).stdout
    # "P6", width, height, maximum, each followed by one blank; then the bytes.
    fields, at = [], 0
    while len(fields) < 4:
        end = at
        while ppm[end:end + 1] not in b" \t\n\r":
            end += 1
        fields.append(ppm[at:end])
        at = end + 1
    width, data = int(fields[1]), ppm[at:]
    return [tuple(data[(row * width + column) * 3:(row * width + column) * 3 + 3])
            for row in range(y, y + h) for column in range(x, x + w)]


def near(colour, wanted, tolerance=40):
    return all(abs(a - b) <= tolerance for a, b in zip(colour, wanted))


class LiveTest(unittest.TestCase):
    def assert_rate(self, panel, asked, seconds=2.5):
        start = refresh_starts(panel)
        time.sleep(seconds)
        starts = refresh_starts(panel)[len(start):]
        self.assertGreater(len(starts), 2, "no live refreshes")
        rate = (len(starts) - 1) / ((starts[-1] - starts[0]) / 1000)
        # Generous: the suite runs many panels side by side.
        self.assertGreater(rate, 0.7 * asked)
        self.assertLess(rate, 1.1 * asked)

    def test_live_refreshes_at_the_asked_rate_and_the_entries_follow_a_move(self):
        with Panel() as panel:
            panel.type_into("Servo 1 new moving speed", "100")  # about 2 s to the goal
            panel.click("Servo 1 set moving speed")
            panel.wait_status("Moving speed 100 sent to servo 1.")
            # Alt+L in the middle of a number: Live goes on, the rest of the
            # number and its Enter go on in the entry.
            panel.type_into("Servo 1 goal position", "9")
            panel.key("alt+l")
            wait_refreshes(panel, 3)
            self.assertTrue(panel.checked("Live telemetry"))
            self.assertTrue(panel.focused("Servo 1 goal position"))
            self.assert_rate(panel, 10)
            panel.desktop.xdotool("type", "00")
            panel.key("Return")
            seen = []

            def arrived():
                value = int(panel.text("Servo 1 present position"))
                if not seen or seen[-1] != value:
                    seen.append(value)
                return value == 900
            wait_for(arrived, 15, "servo 1 at its goal", interval=0.05)
            # The click's outcome stays while the refreshes go on.
            self.assertEqual(panel.status(), "Goal position 900 sent to servo 1.")
            panel.key("alt+l")
            panel.wait_status("Live view off.")
            self.assertTrue(panel.focused("Servo 1 goal position"))
            _, others = split_requests(panel.requests())
        moving = [v for v in seen if 512 < v < 900]
        self.assertGreaterEqual(len(moving), 5, seen)
        self.assertEqual(moving, sorted(moving), seen)
        self.assertEqual([[request_words(r) for r in run] for run in others],
                         [[(PING, 1, 0), (WRITE_WORD, 1, 32)], [(PING, 1, 0), (WRITE_WORD, 1, GOAL)]])

    def test_live_off_stops_the_traffic_and_the_window_closes_while_live(self):
        with Panel() as panel:
            panel.click("Live telemetry")
            wait_refreshes(panel, 3)
            panel.click("Live telemetry")
            panel.wait_status("Live view off.")
            time.sleep(0.3)
            count = len(panel.requests())
            time.sleep(1.0)
            self.assertEqual(len(panel.requests()), count)
            self.assertFalse(panel.checked("Live telemetry"))
            set_rate(panel, 30)
            panel.click("Live telemetry")
            self.assert_rate(panel, 30, seconds=1.5)
            panel.close_request()
            self.assertEqual(panel.wait_exit(), 0)

    def test_a_silent_gateway_switches_live_off_with_its_message(self):
        with Panel() as panel:
            panel.click("Live telemetry")
            wait_refreshes(panel, 3)
            os.kill(panel.sim.pid, signal.SIGSTOP)
            try:
                silent = time.monotonic()
                panel.wait_status(STOPPED_SILENT, deadline=20)
                # Three refreshes of 1.7 s each, and the waits after the first two.
                self.assertLess(time.monotonic() - silent, 10)
                self.assertFalse(panel.checked("Live telemetry"))
                self.assertEqual(panel.stderr().splitlines().count(STOPPED_SILENT), 1)
            finally:
                os.kill(panel.sim.pid, signal.SIGCONT)
            # Nothing more goes out once it is off. The simulator, going on,
            # first reads and traces the requests it missed while stopped.
            count = settled(lambda: len(panel.requests()))
            time.sleep(1.0)
            self.assertEqual(len(panel.requests()), count)

    def test_a_line_lost_while_live_closes_the_panel_with_its_message(self):
        # Request 25: the third refresh's fifth. Nothing goes out after it.
        with Panel("--hangup-in-reply", "25") as panel:
            panel.click("Live telemetry")
            primary, secondary = panel.dialog()
            self.assertEqual(primary,
                             "DevCommUsb: comm channel seems to be closed => INVALID PACKET READ")
            self.assertIn("unplugged", secondary)
            self.assertEqual(len(panel.requests()), 25)
            panel.dismiss()
            self.assertEqual(panel.wait_exit(), 1)
            self.assertEqual(panel.stderr().splitlines(), [primary])

    def test_writes_hold_to_turn_and_the_synchronised_move_go_between_refreshes(self):
        with Panel("--pace") as panel:
            panel.type_into("Servo 1 goal position", "600")
            panel.type_into("Servo 1 turning speed", "200")
            panel.type_into("Servo 1 synchronised goal position", "512")
            panel.type_into("Servo 2 synchronised goal position", "256")
            set_rate(panel, 30)  # the line busy most of the time
            panel.click("Live telemetry")
            wait_refreshes(panel, 3)
            panel.click("Servo 1 move to goal")
            panel.wait_status("Goal position 600 sent to servo 1.")
            panel.click("Servo 2 LED")
            panel.wait_status("LED of servo 2 switched on.")
            panel.press("Servo 1 hold to turn")
            panel.wait_status("Servo 1 turns at CCW 200 (22.3 rpm) until you let go.")
            wait_refreshes(panel, 5)
            panel.release()
            wait_for(lambda: panel.status().startswith("Servo 1 stopped at position"), 10,
                     "the hold's end")
            panel.click("Synchronised move")
            panel.wait_status("Goal positions 512 and 256 sent to servos 1 and 2 in one frame.")
            wait_refreshes(panel, 3)
            panel.click("Live telemetry")
            panel.wait_status("Live view off.")
            _, others = split_requests(panel.requests())
        self.assertEqual([[request_words(r) for r in run] for run in others], [
            [(PING, 1, 0), (WRITE_WORD, 1, GOAL)],
            [(PING, 2, 0), (WRITE_BYTE, 2, LED)],
            [(PING, 1, 0), (READ_WORD, 1, CW), (READ_WORD, 1, CCW), (READ_WORD, 1, 32),
             (WRITE_WORD, 1, 32), (WRITE_WORD, 1, CCW), (WRITE_WORD, 1, CW)],
            [(PING, 1, 0), (READ_WORD, 1, POSITION), (WRITE_WORD, 1, GOAL), (WRITE_WORD, 1, CCW),
             (WRITE_WORD, 1, 32), (WRITE_WORD, 1, CW)],
            [(PING, 1, 0), (PING, 2, 0), (SYNC_WRITE_WORD, 0, GOAL)],
        ])

    def test_the_plot_is_drawn_and_the_samples_save_as_csv(self):
        atspi = None
        with Panel() as panel:
            atspi = panel.desktop.atspi
            panel.click("Live telemetry")
            panel.type_into("Servo 1 goal position", "900")
            panel.click("Servo 1 move to goal")
            panel.type_into("Servo 2 goal position", "100")
            panel.click("Servo 2 move to goal")
            combo = accessible(panel, "Plot quantity", atspi.ROLE_COMBO_BOX)
            combo.querySelection().selectChild(2)  # and temperature
            wait_refreshes(panel, 20)
            plot = accessible(panel, "Live plot", atspi.ROLE_DRAWING_AREA)
            box = plot.queryComponent().getExtents(atspi.DESKTOP_COORDS)
            pixels = screen_pixels((box.x, box.y, box.width, box.height))
            for servo, colour in SERVO_COLOURS.items():
                with self.subTest(servo=servo):
                    self.assertGreater(sum(near(p, colour) for p in pixels), 40)
            panel.click("Live telemetry")
            panel.wait_status("Live view off.")
            refreshes = len(refresh_starts(panel))

            folder = tempfile.mkdtemp(dir=panel.dir)
            path = os.path.join(folder, "samples.csv")
            # Not the working directory (the layout's, ui/), but the documents
            # folder or home; from then on where the last save went.
            home = os.path.expanduser("~")
            self.assertIn(self.save_as(panel, path),
                          (os.path.basename(home), os.path.basename(home + "/Documents")))
            status = panel.wait_status(f"Saved {refreshes} samples to {path}.")
            with open(path, newline="") as f:
                rows = list(csv.reader(f))
            self.assertEqual(os.listdir(folder), ["samples.csv"])

            # Over a 0600 file through a link to it: replaced there, its mode kept.
            kept, link = os.path.join(folder, "kept.csv"), os.path.join(folder, "link.csv")
            with open(kept, "w") as f:
                f.write("older\n")
            os.chmod(kept, 0o600)
            os.symlink("kept.csv", link)
            self.assertEqual(self.save_as(panel, link), os.path.basename(folder))
            self.confirm_replace(panel)
            panel.wait_status(f"Saved {refreshes} samples to {link}.")
            self.assertTrue(os.path.islink(link))
            self.assertEqual(os.stat(kept).st_mode & 0o777, 0o600)
            with open(kept, newline="") as f:
                self.assertEqual(list(csv.reader(f)), rows)
            self.assertEqual(sorted(os.listdir(folder)), ["kept.csv", "link.csv", "samples.csv"])

            self.save_as(panel, "/proc/samples.csv")
            primary, secondary = panel.dialog()
            self.assertEqual(primary, "The samples were not saved")
            self.assertIn("/proc/samples.csv: ", secondary)
            self.assertIn("Nothing was written under that name.", secondary)
            panel.dismiss()
            wait_for(lambda: panel.status().startswith("Samples not saved to /proc/samples.csv: "),
                     10, "the failed save in the status line")
            self.assertIn("servo-panel: Samples not saved to /proc/samples.csv: ", panel.stderr())
        self.assertTrue(status)
        self.assertEqual(rows[0], CSV_HEADER)
        body = rows[1:]
        self.assertEqual(len(body), 2 * refreshes)
        self.assertEqual([r[1] for r in body], ["1", "2"] * refreshes)
        times = [float(r[0]) for r in body[::2]]
        self.assertEqual(times, sorted(times))
        self.assertTrue(all(len(r) == len(CSV_HEADER) and all(r) for r in body), body[:4])
        self.assertEqual((body[-2][3], body[-1][3]), ("900", "100"))

    def confirm_replace(self, panel):
        """Answers the file chooser's question whether to replace the file: Replace."""
        atspi = panel.desktop.atspi

        def replace_button():
            for window in panel.app:
                if window is not None and window.getRole() in (atspi.ROLE_ALERT, atspi.ROLE_DIALOG):
                    found = atspi.findDescendant(window, lambda a: a is not None and (
                        a.getRole() == atspi.ROLE_PUSH_BUTTON and a.name == "Replace"))
                    if found is not None:
                        return found
            return None
        button = wait_for(replace_button, 10, "the question whether to replace the file")
        button.queryAction().doAction(0)

    def save_as(self, panel, path):
        """Saves through the file chooser: the name set in its entry, then Enter.
        Returns the name of the folder the chooser opened in."""
        panel.click("Save samples")
        atspi = panel.desktop.atspi

        def chooser():
            for window in panel.app:
                if window is not None and window.getRole() == atspi.ROLE_FILE_CHOOSER:
                    return window
            return None

        def name_entry():
            window = chooser()
            return window and atspi.findDescendant(window, lambda a: a is not None and (
                a.getRole() == atspi.ROLE_TEXT and a.getState().contains(atspi.STATE_FOCUSED)))
        entry = wait_for(name_entry, 10, "the file chooser's name entry")
        # The path bar's button of the folder shown is the one pressed.
        opened_in = wait_for(lambda: atspi.findDescendant(chooser(), lambda a: a is not None and (
            a.getRole() == atspi.ROLE_TOGGLE_BUTTON and a.getState().contains(atspi.STATE_CHECKED)
            and a.name != "Create Folder")), 10, "the folder the chooser shows").name
        # Set whole: typed, a path would meet the chooser's completion half way.
        entry.queryEditableText().setTextContents(path)
        wait_for(lambda: entry.queryText().getText(0, -1) == path, 10, "the name in the chooser")
        panel.key("Return")
        return opened_in


if __name__ == "__main__":
    unittest.main()
