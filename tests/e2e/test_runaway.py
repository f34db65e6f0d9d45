"""Runaway and stripped servos: an entry without a number moves nothing and
says so."""

import time
import unittest

from panel_driver import Panel, wait_for

# (entry, its text, button, the label the line names); other entries hold numbers.
NO_NUMBER = [
    ("Servo 1 goal position", "", "Servo 1 move to goal", "Goal position of servo 1"),
    ("Servo 1 goal position", "abc", "Servo 1 move to goal", "Goal position of servo 1"),
    ("Servo 1 goal position", "l200", "Servo 1 move to goal", "Goal position of servo 1"),
    ("Servo 1 goal position", " -", "Servo 1 move to goal", "Goal position of servo 1"),
    ("Servo 2 goal position", "x1", "Servo 2 move to goal", "Goal position of servo 2"),
    ("Servo 1 new moving speed", "", "Servo 1 set moving speed", "Moving speed of servo 1"),
    ("Servo 2 new moving speed", "fast", "Servo 2 set moving speed", "Moving speed of servo 2"),
    ("Servo 1 synchronised goal position", "", "Synchronised move", "Goal position of servo 1"),
    ("Servo 2 synchronised goal position", "?", "Synchronised move", "Goal position of servo 2"),
]
NUMBERED = ["Servo 1 synchronised goal position", "Servo 2 synchronised goal position"]


class EntryTest(unittest.TestCase):
    def test_an_entry_without_a_number_sends_nothing_and_names_the_entry(self):
        with Panel() as panel:
            for entry in NUMBERED:
                panel.type_into(entry, "300")
            for entry, text, button, label in NO_NUMBER:
                with self.subTest(entry=entry, text=text):
                    line = f"servo-panel: {label}: no number in the entry"
                    panel.type_into(entry, text)
                    before, lines = len(panel.requests()), panel.stderr().count(line)
                    panel.click(button)
                    wait_for(lambda: panel.stderr().count(line) == lines + 1, 10, line)
                    time.sleep(0.3)
                    self.assertEqual(panel.requests()[before:], [])
                    panel.type_into(entry, "300")
            self.assertNotIn("CRITICAL", panel.stderr())


if __name__ == "__main__":
    unittest.main()
