"""The panel against a gateway that fails: silent, or with a servo missing."""

import time
import unittest

from panel_driver import Panel

TIMEOUT_LINE = "DxComm Error: Timeout on GATEWAY communication line!"
READINGS = ("present speed", "present position", "present temperature", "present voltage")


def entries(*servos):
    return [f"Servo {s} {r}" for s in servos for r in READINGS]


class FaultTest(unittest.TestCase):
    def test_silent_gateway_shows_minus_one_and_reports_each_exchange(self):
        with Panel("--silent") as panel:
            started = time.monotonic()
            panel.click("Refresh telemetry")
            panel.wait_texts(entries(1, 2), lambda text: text == "-1")
            elapsed = time.monotonic() - started
            lines = panel.stderr().splitlines()
        # Ten exchanges of 100 ms each; the bound leaves room for a busy machine.
        self.assertLess(elapsed, 2.5)
        self.assertEqual(lines.count(TIMEOUT_LINE), 10, lines)

    def test_absent_servo_shows_minus_one_and_its_device_timeout_per_reply(self):
        with Panel("--absent", "2") as panel:
            panel.act(lambda: panel.click("Refresh telemetry"), 10)
            present = panel.wait_texts(entries(1), lambda text: text not in ("", "-1"))
            absent = panel.wait_texts(entries(2), lambda text: text == "-1")
            messages = [line for line in panel.stderr().splitlines()
                        if line.startswith(("DxComm", "DevCommUsb", "Checksum"))]
        self.assertEqual(len(present), 4)
        self.assertEqual(len(absent), 4)
        # Servo 2's ping and its four reads each came back with status bit 7.
        self.assertEqual(messages, ["DxComm -> Error on returned packet: Device timeout"] * 5)


if __name__ == "__main__":
    unittest.main()
