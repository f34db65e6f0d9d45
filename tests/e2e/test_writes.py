"""The writing buttons: what each puts on the line, from entries and toggles."""

import unittest

from panel_driver import LED_UNTOLD, Panel, ping, wait_for, write_byte, write_word

# Entry text -> the number written: a whole number in the register's range,
# blanks around it allowed. Other texts send nothing (test_runaway.py).
ENTRY_NUMBERS = [
    ("300", 300),
    ("  42 ", 42),    # blanks around it
    ("+1023", 1023),  # a sign, and the top of the goal's range
    ("0", 0),
]
# (servo, entry, button, register)
NUMBER_HANDLERS = [
    (1, "Servo 1 goal position", "Servo 1 move to goal", 30),
    (1, "Servo 1 new moving speed", "Servo 1 set moving speed", 32),
    (2, "Servo 2 goal position", "Servo 2 move to goal", 30),
    (2, "Servo 2 new moving speed", "Servo 2 set moving speed", 32),
]


class WriteTest(unittest.TestCase):
    def test_goal_and_speed_write_the_number_read_from_the_entry(self):
        with Panel() as panel:
            for servo, entry, button, register in NUMBER_HANDLERS:
                # Servo 2's handlers once, to show they are wired to servo 2.
                rows = ENTRY_NUMBERS if servo == 1 else ENTRY_NUMBERS[:1]
                for text, value in rows:
                    with self.subTest(button=button, text=text):
                        panel.type_into(entry, text)
                        sent = panel.act(lambda: panel.click(button), 2)
                        self.assertEqual(sent, [ping(servo), write_word(servo, register, value)])

    def test_a_speed_set_shows_in_the_settings_as_written_until_read(self):
        with Panel() as panel:
            panel.act(lambda: panel.click("Refresh settings"), 10)
            read = panel.text("Servo 1 moving speed")
            panel.type_into("Servo 1 new moving speed", "200")
            panel.act(lambda: panel.click("Servo 1 set moving speed"), 2)
            wait_for(lambda: panel.text("Servo 1 moving speed") == "200", 10, "the speed set")
            self.assertIn("not read from the servo", panel.widget("Servo 1 moving speed").description)
            self.assertNotEqual(read, "200")
            # Read again, it is a reading like any other.
            panel.act(lambda: panel.click("Refresh settings"), 10)
            wait_for(lambda: "not read" not in panel.widget("Servo 1 moving speed").description, 10,
                     "the mark gone")
            self.assertEqual(panel.text("Servo 1 moving speed"), "200")

    def test_led_follows_its_toggle_on_then_off_and_says_which(self):
        with Panel() as panel:
            for servo in (1, 2):
                toggle = f"Servo {servo} LED"
                self.assertEqual(panel.widget(toggle).description, LED_UNTOLD)
                for state, words in ((1, "The LED is on"), (0, "The LED is off")):
                    with self.subTest(servo=servo, state=state):
                        sent = panel.act(lambda: panel.click(toggle), 2)
                        self.assertEqual(sent, [ping(servo), write_byte(servo, 25, state)])
                        # The label and the tooltip say it together; a screen
                        # reader hears the tooltip.
                        wait_for(lambda: panel.widget(toggle).description.startswith(words), 10,
                                 words)
                        self.assertEqual(panel.checked(toggle), state == 1)

    def test_synchronised_move_sends_one_frame_for_both_servos(self):
        with Panel() as panel:
            panel.type_into("Servo 1 synchronised goal position", "512")
            panel.type_into("Servo 2 synchronised goal position", "100")
            sent = panel.act(lambda: panel.click("Synchronised move"), 3)
        self.assertEqual(sent, [ping(1), ping(2), "%0801071E010002026400&69"])


if __name__ == "__main__":
    unittest.main()
