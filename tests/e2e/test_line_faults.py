"""The panel on a line with the faults of everyday use: a gateway that answers
late, a second program on the line, output that stalls, a line that goes
away in the middle of a reply."""

import fcntl
import os
import time
import unittest

from panel_driver import Panel, wait_for

TIMEOUT_LINE = "DxComm Error: Timeout on GATEWAY communication line!"
WRITE_CUT_LINE = "DevCommUsb: failed writing to comm channel should send 14, sent 0"
BUSY_LINE = "line busy: another program is using /dev/ttyUSB0"

# What the simulator's servos show at rest, entry by entry.
TELEMETRY = {f"Servo {s} {name}": value for s, position in ((1, "512"), (2, "256"))
             for name, value in (("present speed", "0"), ("present position", position),
                                 ("present temperature", "35"), ("present voltage", "120"))}
SETTINGS = {f"Servo {s} {name}": value for s in (1, 2)
            for name, value in (("moving speed", "0"), ("CW angle limit", "0"),
                                ("CCW angle limit", "1023"), ("torque enable", "0"))}
REFRESHES = (("Refresh telemetry", TELEMETRY), ("Refresh settings", SETTINGS))


def shown(panel, entries):
    """The entries' texts; the panel answers only once its action is over."""
    return {entry: panel.text(entry) for entry in entries}


class WrongNumbersTest(unittest.TestCase):
    LATE_GATEWAYS = [  # (why, simulator options)
        ("1 ms after the deadline", ["--delay", "101"]),
        ("20 ms after it", ["--delay", "120"]),
        ("50 ms after it", ["--delay", "150"]),
        ("split across it", ["--delay", "70", "--split-pause", "60"]),
    ]

    def test_late_replies_never_land_in_another_entry(self):
        for why, args in self.LATE_GATEWAYS:
            with self.subTest(why), Panel(*args) as panel:
                for button, expected in REFRESHES:
                    panel.act(lambda: panel.click(button), 10)
                    for entry, text in shown(panel, expected).items():
                        self.assertIn(text, (expected[entry], "-1"), f"{button}: {entry}")

    def test_two_programs_on_one_line_take_turns(self):
        # Another panel clicked at the same moment: each action has the line
        # to itself, and the line keeps the settings it had before both.
        with Panel("--delay", "20") as first, Panel(sharing=first) as second:
            second.move_window(-700, 0)
            before = first.line_settings()
            first.click("Refresh telemetry")
            second.click("Refresh telemetry")
            requests = first.wait_requests(20)
            texts = [shown(first, TELEMETRY), shown(second, TELEMETRY)]
            after = first.line_settings()
        self.assertEqual(requests[:10], requests[10:20], "the actions' requests interleave")
        self.assertEqual(texts, [TELEMETRY, TELEMETRY])
        self.assertEqual(after, before)

        # Another program that keeps the line: the action waits a while, then
        # says so once and sends nothing; the entries keep what they showed.
        with Panel() as panel:
            panel.act(lambda: panel.click("Refresh telemetry"), 10)
            self.assertEqual(shown(panel, TELEMETRY), TELEMETRY)
            holder = os.open(panel.slave, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
            try:
                fcntl.flock(holder, fcntl.LOCK_EX)
                sent = len(panel.requests())
                started = time.monotonic()
                panel.click("Refresh telemetry")
                wait_for(lambda: BUSY_LINE in panel.stderr(), 10, "the busy line")
                waited = time.monotonic() - started
                self.assertEqual(shown(panel, TELEMETRY), TELEMETRY)
                self.assertEqual(len(panel.requests()), sent)
            finally:
                os.close(holder)
            panel.act(lambda: panel.click("Refresh telemetry"), 10)
            self.assertIsNone(panel.panel.poll())
            lines = panel.stderr().splitlines()
        self.assertEqual(lines, [BUSY_LINE])
        self.assertGreater(waited, 1.5)
        self.assertLess(waited, 6)


class HangsTest(unittest.TestCase):
    FAULTS = [  # (why, simulator options, exit status or None, line counts, last line)
        ("output stalls after the pings", ["--stall-after", "2"], None,
         {WRITE_CUT_LINE: 8, TIMEOUT_LINE: 8}, TIMEOUT_LINE),
        ("the line goes away in a reply", ["--hangup-in-reply", "3"], 1, {},
         "DevCommUsb: comm channel seems to be closed => INVALID PACKET READ"),
    ]

    def test_no_fault_of_the_line_freezes_the_window(self):
        for why, args, status, counts, last in self.FAULTS:
            with self.subTest(why), Panel(*args) as panel:
                started = time.monotonic()
                panel.click("Refresh telemetry")
                if status is None:
                    self.assertEqual(set(shown(panel, TELEMETRY).values()), {"-1"})
                    elapsed = time.monotonic() - started
                    self.assertIsNone(panel.panel.poll())
                    # Ten exchanges of at most 100 ms; room for a busy machine.
                    self.assertLess(elapsed, 3)
                else:
                    # The window says so first; closing its message ends the panel.
                    primary, _ = panel.dialog()
                    self.assertEqual(primary, last)
                    panel.dismiss()
                    self.assertEqual(panel.wait_exit(), status)
                lines = panel.stderr().splitlines()
                for line, count in counts.items():
                    self.assertEqual(lines.count(line), count, lines)
                self.assertEqual(lines[-1], last)


if __name__ == "__main__":
    unittest.main()
