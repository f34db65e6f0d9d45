"""The two refresh buttons: the requests on the line and the numbers shown."""

import unittest

from panel_driver import Panel, ping, read_byte, read_word, reply_value

TELEMETRY = [  # (entry, read request)
    ("present speed", read_word, 38),
    ("present position", read_word, 36),
    ("present temperature", read_byte, 43),
    ("present voltage", read_byte, 42),
]
SETTINGS = [
    ("moving speed", read_word, 32),
    ("CW angle limit", read_word, 6),
    ("CCW angle limit", read_word, 8),
    ("torque enable", read_byte, 24),
]


class RefreshTest(unittest.TestCase):
    def refresh(self, panel, button, rows):
        """Presses button; checks the ten requests and that each entry shows its reply."""
        sent = panel.act(lambda: panel.click(button), 10)
        reads = [(f"Servo {s} {name}", op(s, address)) for s in (1, 2) for name, op, address in rows]
        self.assertEqual(sent, [ping(1), ping(2)] + [request for _, request in reads])
        shown = {}
        for (entry, request), (sent_request, reply) in zip(reads, panel.exchanges()[-8:]):
            with self.subTest(entry=entry):
                self.assertEqual(sent_request, request)
                self.assertIsNotNone(reply, "no reply in the trace")
                shown[entry] = int(panel.text(entry))
                self.assertEqual(shown[entry], reply_value(reply))
        return shown

    def test_telemetry_shows_each_reply_in_its_entry(self):
        with Panel() as panel:
            shown = self.refresh(panel, "Refresh telemetry", TELEMETRY)
        # The simulator's servos at rest, so the numbers are plausible too.
        self.assertAlmostEqual(shown["Servo 1 present position"], 512, delta=16)
        self.assertAlmostEqual(shown["Servo 2 present position"], 256, delta=16)
        for servo in (1, 2):
            self.assertEqual(shown[f"Servo {servo} present speed"], 0)
            self.assertIn(shown[f"Servo {servo} present voltage"], range(90, 150))
            self.assertIn(shown[f"Servo {servo} present temperature"], range(20, 60))

    def test_settings_shows_each_reply_in_its_entry(self):
        with Panel() as panel:
            shown = self.refresh(panel, "Refresh settings", SETTINGS)
        for servo in (1, 2):
            self.assertEqual(shown[f"Servo {servo} CW angle limit"], 0)
            self.assertEqual(shown[f"Servo {servo} CCW angle limit"], 1023)
            self.assertIn(shown[f"Servo {servo} torque enable"], (0, 1))
            self.assertIn(shown[f"Servo {servo} moving speed"], range(0, 1024))


if __name__ == "__main__":
    unittest.main()
