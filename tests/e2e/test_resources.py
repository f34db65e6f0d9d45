"""Many actions in a row leave nothing behind: no descriptor, no changed line."""

import unittest

from panel_driver import Panel

TERMIOS_FIELDS = ("iflag", "oflag", "cflag", "lflag", "ispeed", "ospeed", "cc")
# A mix of the panel's actions, with the requests each sends.
ACTIONS = [
    ("Refresh telemetry", 10),
    ("Refresh settings", 10),
    ("Servo 1 move to goal", 2),
    ("Servo 2 LED", 2),
    ("Synchronised move", 3),
]


class ResourceTest(unittest.TestCase):
    def test_hundred_actions_keep_descriptors_and_give_the_line_back(self):
        with Panel() as panel:
            for entry in ("Servo 1 goal position", "Servo 1 synchronised goal position",
                          "Servo 2 synchronised goal position"):
                panel.type_into(entry, "512")
            before = panel.line_settings()
            held = []
            for n in range(100):
                button, requests = ACTIONS[n % len(ACTIONS)]
                panel.act(lambda: panel.click(button), requests)
                if n in (0, 99):
                    held.append(panel.fds())
            after = panel.line_settings()
            slave = panel.slave
        first, last = held
        self.assertLessEqual(len(last), len(first), f"after 1: {first}\nafter 100: {last}")
        self.assertNotIn(slave, first + last, "the line is still open after an action")
        for name, old, new in zip(TERMIOS_FIELDS, before, after):
            with self.subTest(field=name):
                self.assertEqual(new, old)


if __name__ == "__main__":
    unittest.main()
