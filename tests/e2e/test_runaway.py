"""Runaway and stripped servos: hold-to-turn stops however the hold ends and
gives the servo back the settings it had; an entry that holds anything but a
whole number in its register's range moves nothing and says why."""

import time
import unittest

from panel_driver import Panel, ping, read_word, reply_value, wait_for, write_word

CW, CCW, GOAL, SPEED, POSITION = 6, 8, 30, 32, 36
HOLD = "Servo 1 hold to turn"
TURNING = "Servo 1 turning speed"


def press_requests(servo, speed):
    # What it had first, then wheel mode at the turning speed.
    return [ping(servo), read_word(servo, CW), read_word(servo, CCW), read_word(servo, SPEED),
            write_word(servo, SPEED, speed), write_word(servo, CCW, 0), write_word(servo, CW, 0)]


def release_requests(servo, goal, cw, ccw, speed):
    # The CCW limit brings joint mode back; the speed follows once it no longer turns.
    return [ping(servo), read_word(servo, POSITION), write_word(servo, GOAL, goal),
            write_word(servo, CCW, ccw), write_word(servo, SPEED, speed),
            write_word(servo, CW, cw)]


def clamp(value, low, high):
    return max(low, min(high, value))


# Ways a hold ends: each must stop the servo exactly as a release does.
ENDINGS = [
    ("released", lambda panel: panel.release()),
    ("window unmapped", lambda panel: panel.desktop.xdotool("windowunmap", panel.window())),
    # The focused entry's context menu takes the pointer from the button.
    ("pointer grab broken", lambda panel: panel.desktop.xdotool("key", "shift+F10")),
    ("window closed", lambda panel: panel.close_request()),
]

# Servo 1's settings before the press -> the limits and speed after the
# release. Wheel mode found (both limits 0) comes back as joint mode over the
# full range, since restoring it would leave the servo turning.
RESTORES = [
    # (what, CW, CCW, speed before, turning speed, CW, CCW after)
    ("protective limits and a speed", 200, 800, 300, 100, 200, 800),
    ("a position outside the limits is clamped into them", 600, 800, 300, 20, 600, 800),
    ("wheel mode, turning slowly", 0, 0, 50, 100, 0, 1023),
]


class RunawayTest(unittest.TestCase):
    def set_up_servo(self, panel, cw, ccw, speed):
        for address, value in ((CW, cw), (CCW, ccw), (SPEED, speed)):
            panel.write_register(1, address, value)

    def hold(self, panel, turning, end):
        """Presses and holds, ends the hold with end; returns the release's requests and
        the position it read."""
        panel.type_into(TURNING, str(turning))
        panel.window()  # found while it is mapped
        sent = panel.act(lambda: panel.press(HOLD), 7)
        self.assertEqual(sent, press_requests(1, turning))
        time.sleep(0.3)
        sent = panel.act(lambda: end(panel), 6)
        position = reply_value(panel.exchanges()[-5][1])
        return sent, position

    def assert_holds_still(self, panel, near):
        time.sleep(0.2)
        first = panel.read_register(1, POSITION)
        time.sleep(0.3)
        self.assertEqual(panel.read_register(1, POSITION), first, "the servo still moves")
        self.assertAlmostEqual(first, near, delta=3)

    def test_every_way_a_hold_ends_stops_the_servo_as_a_release_does(self):
        for what, end in ENDINGS:
            with self.subTest(end=what), Panel() as panel:
                self.set_up_servo(panel, 200, 800, 300)
                sent, position = self.hold(panel, 100, end)
                self.assertNotEqual(position, 512, "the servo did not turn while held")
                goal = clamp(position, 200, 800)
                self.assertEqual(sent, release_requests(1, goal, 200, 800, 300))
                if what == "window closed":
                    self.assertEqual(panel.wait_exit(), 0)
                else:
                    # The button let go at last: nothing turns, so nothing more is sent.
                    count = len(panel.requests())
                    panel.release()
                    panel.desktop.xdotool("key", "Escape")
                    time.sleep(0.3)
                    self.assertEqual(len(panel.requests()), count)
                self.assertEqual([panel.read_register(1, a) for a in (CW, CCW, SPEED)],
                                 [200, 800, 300])
                self.assert_holds_still(panel, goal)

    def test_release_gives_back_what_the_press_read(self):
        for what, cw, ccw, speed, turning, cw_after, ccw_after in RESTORES:
            with self.subTest(what), Panel() as panel:
                self.set_up_servo(panel, cw, ccw, speed)
                sent, position = self.hold(panel, turning, lambda p: p.release())
                goal = clamp(position, cw_after, ccw_after)
                self.assertEqual(sent, release_requests(1, goal, cw_after, ccw_after, speed))
                self.assertEqual([panel.read_register(1, a) for a in (CW, CCW, SPEED)],
                                 [cw_after, ccw_after, speed])
                self.assert_holds_still(panel, goal)

    def test_release_without_the_press_readings_falls_back_to_the_full_range(self):
        with Panel("--absent", "1") as panel:
            panel.type_into(TURNING, "100")
            self.assertEqual(panel.act(lambda: panel.press(HOLD), 7), press_requests(1, 100))
            sent = panel.act(panel.release, 5)
        # No speed to give back, and the failed position read goes out as -1.
        self.assertEqual(sent, [ping(1), read_word(1, POSITION), write_word(1, GOAL, 0xFFFF),
                                write_word(1, CCW, 1023), write_word(1, CW, 0)])


# (entry, its text, button, the line on stderr after "servo-panel: "); other
# entries hold numbers.
NOT_A_NUMBER = '" is not a whole number'
NO_NUMBER = [
    ("Servo 1 goal position", "", "Servo 1 move to goal",
     "Goal position of servo 1: no number in the entry"),
    ("Servo 1 goal position", "5l2", "Servo 1 move to goal",
     'Goal position of servo 1: "5l2' + NOT_A_NUMBER),
    ("Servo 1 goal position", "1O23", "Servo 1 move to goal",
     'Goal position of servo 1: "1O23' + NOT_A_NUMBER),
    ("Servo 1 goal position", "66036", "Servo 1 move to goal",
     "Goal position of servo 1 takes 0 to 1023: 66036 is outside that range"),
    ("Servo 2 goal position", "-1", "Servo 2 move to goal",
     "Goal position of servo 2 takes 0 to 1023: -1 is outside that range"),
    ("Servo 2 new moving speed", "fast", "Servo 2 set moving speed",
     'Moving speed of servo 2: "fast' + NOT_A_NUMBER),
    ("Servo 2 synchronised goal position", "2000", "Synchronised move",
     "Goal position of servo 2 takes 0 to 1023: 2000 is outside that range"),
    ("Servo 1 turning speed", " 42abc", HOLD, 'Turning speed of servo 1: "42abc' + NOT_A_NUMBER),
]
NUMBERED = ["Servo 1 synchronised goal position", "Servo 2 synchronised goal position"]


class EntryTest(unittest.TestCase):
    def test_an_entry_without_a_number_in_range_sends_nothing_and_says_why(self):
        with Panel() as panel:
            for entry in NUMBERED:
                panel.type_into(entry, "300")
            for entry, text, button, words in NO_NUMBER:
                with self.subTest(entry=entry, text=text):
                    line = f"servo-panel: {words}"
                    panel.type_into(entry, text)
                    before, lines = len(panel.requests()), panel.stderr().count(line)
                    if button == HOLD:
                        panel.press(button)
                        panel.release()
                    else:
                        panel.click(button)
                    wait_for(lambda: panel.stderr().count(line) == lines + 1, 10, line)
                    time.sleep(0.3)
                    self.assertEqual(panel.requests()[before:], [])
                    panel.type_into(entry, "300")
            self.assertNotIn("CRITICAL", panel.stderr())


if __name__ == "__main__":
    unittest.main()
