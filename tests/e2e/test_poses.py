"""The Poses window: a robot taught by hand (its servos limp, turned through
the simulator's standard input, each pose captured), played back with the
question before their torque goes on, stopped at once mid-pose, the list
saved to a file, opened again, and a bad file refused at its line; and the
question when the window closes on servos the panel made limp."""

import os
import subprocess
import tempfile
import time
import unittest

import servos_window as sw
from frames import SYNC_WRITE_WORD, frame, word
from desktop import _send_close_request
from panel_driver import ACTION_DEADLINE, WRITE_BYTE, Panel, read_word, reply_value, wait_for

STATUS = "Poses status"
LIST = "Pose list"
GOAL, SPEED, TORQUE = 30, 32, 24
# The list's columns: the playing mark, name, duration, then a servo each.
NAME, DURATION, FIRST_SERVO = 1, 2, 3


def sync_write(address, values):
    """The SYNC_WRITE_WORD of values to servos 1, 2, ... in order."""
    payload = [address]
    for servo, value in enumerate(values, 1):
        payload += [servo] + word(value)
    return frame(SYNC_WRITE_WORD, 1, payload)


def is_sync_write(request, address):
    return request[1:5] == "0801" and request[7:9] == f"{address:02X}"


def status(panel):
    return panel.text(STATUS)


def wait_status(panel, predicate, what, deadline=ACTION_DEADLINE):
    try:
        return wait_for(lambda: predicate(status(panel)) and status(panel), deadline, what)
    except AssertionError:
        raise AssertionError(f"the Poses status says {status(panel)!r}, not {what}") from None


def open_poses(panel):
    panel.click("Poses")
    wait_for(lambda: sw.showing(panel, "Capture"), ACTION_DEADLINE, "the Poses window")
    # Its first job reads each servo's torque.
    wait_for(lambda: "Torque" in panel.text("Poses servos"), ACTION_DEADLINE, "the torque read")


def capture(panel, positions):
    """Turns servos 1, 2, ... to positions by hand and captures the pose."""
    for servo, position in enumerate(positions, 1):
        panel.hand(servo, position)
    before = len(sw.rows(panel, LIST))
    wait_for(lambda: all(panel.read_register(s, 36) == p for s, p in enumerate(positions, 1)),
             ACTION_DEADLINE, f"the servos at {positions}")
    panel.click("Capture")
    wait_for(lambda: len(sw.rows(panel, LIST)) == before + 1, ACTION_DEADLINE, "the pose captured")


def edit(panel, row, column, text):
    """Types text into a cell of the list, as a person does: a click picks
    the row, a second one opens the cell (its editor is not on the
    accessibility bus), Enter keeps it."""
    atspi = panel.desktop.atspi
    table = sw._table(panel, LIST)
    box = table.getAccessibleAt(row, column).queryComponent().getExtents(atspi.DESKTOP_COORDS)
    where = (box.x + box.width // 2, box.y + box.height // 2)
    panel.desktop.xdotool("mousemove", *where, "click", "1")
    time.sleep(0.6)  # not a double click
    panel.desktop.xdotool("mousemove", *where, "click", "1")
    time.sleep(0.3)
    panel.key("ctrl+a")
    panel.desktop.xdotool("type", "--", text)
    panel.key("Return")


def choose_file(panel, button, path):
    """Names path in the file chooser that button opens, then Enter."""
    panel.click(button)
    atspi = panel.desktop.atspi

    def chooser():
        for window in panel.app:
            if window is not None and window.getRole() == atspi.ROLE_FILE_CHOOSER:
                return window
        return None

    def name_entry():
        window = chooser()
        return window and atspi.findDescendant(window, lambda a: a is not None and (
            a.getRole() == atspi.ROLE_TEXT and a.getState().contains(atspi.STATE_SHOWING)
            and a.getState().contains(atspi.STATE_EDITABLE)))
    wait_for(chooser, ACTION_DEADLINE, "the file chooser")
    try:
        entry = wait_for(name_entry, 1, "the file chooser's name entry")
    except AssertionError:
        panel.key("ctrl+l")  # an opening chooser shows its location entry so
        entry = wait_for(name_entry, ACTION_DEADLINE, "the file chooser's location entry")
    entry.queryEditableText().setTextContents(path)
    wait_for(lambda: entry.queryText().getText(0, -1) == path, ACTION_DEADLINE, "the name")
    entry.queryComponent().grabFocus()
    panel.key("Return")
    wait_for(lambda: chooser() is None, ACTION_DEADLINE, "the file chooser to close")


class PosesTest(unittest.TestCase):
    def test_poses_taught_by_hand_play_back_after_asking_to_switch_the_torque_on(self):
        with Panel("--servo", "1", "--servo", "2", "--servo", "3") as panel:
            sw.open_window(panel)
            self.assertEqual(sw.scan(panel), "Found 3 servos: 1, 2, 3.")
            for servo in (1, 2, 3):
                panel.exchange(frame(WRITE_BYTE, 1, [servo, TORQUE, 1]))
            open_poses(panel)
            self.assertIn("Poses of servos 1, 2 and 3, as the last scan found them",
                          panel.text("Poses servos"))
            self.assertFalse(panel.checked("Torque off"))
            # A servo with its torque on holds against the hand.
            panel.hand(1, 100)
            time.sleep(0.3)
            self.assertEqual(panel.read_register(1, 36), 512)

            panel.click("Torque off")
            wait_status(panel, lambda s: s == "Torque off: servos 1, 2 and 3 are limp. Pose the "
                        "robot by hand, then Capture.", "the servos limp")
            self.assertTrue(all(panel.read_register(s, TORQUE) == 0 for s in (1, 2, 3)))
            poses = [(300, 600, 500), (700, 300, 200), (512, 512, 512)]
            for positions in poses:
                capture(panel, positions)
            self.assertEqual(status(panel), 'Captured "Pose 3": servos 1, 2 and 3 at 512, 512 '
                             'and 512.')
            self.assertEqual(sw.rows(panel, LIST), [
                ["", "Pose 1", "1000", "300 (88.0°)", "600 (176.0°)", "500 (146.6°)"],
                ["", "Pose 2", "1000", "700 (205.3°)", "300 (88.0°)", "200 (58.7°)"],
                ["", "Pose 3", "1000", "512 (150.1°)", "512 (150.1°)", "512 (150.1°)"]])

            # The question names the limp servos; Cancel moves nothing.
            before = len(panel.requests())
            panel.click("Play")
            primary, secondary = sw.question(panel)
            self.assertEqual(primary, "Switch the torque of servos 1, 2 and 3 on, and play?")
            self.assertIn("each is first held where it stands", secondary)
            sw.answer(panel, "Cancel")
            time.sleep(0.3)
            self.assertEqual(len(panel.requests()), before)

            panel.click("Play")
            sw.question(panel)
            sw.answer(panel, "Play")
            wait_status(panel, lambda s: s.startswith("Played"), "the play's end")
            self.assertEqual(status(panel), "Played 3 poses; each servo has its own moving speed "
                             "back.")
            sent = panel.requests()[before:]
            # Held where they stand, then each pose's speeds and goals, the
            # speeds read at the start given back last.
            self.assertEqual(sent[15], sync_write(GOAL, poses[-1]))
            goals = [r for r in sent if is_sync_write(r, GOAL)]
            self.assertEqual(goals, [sync_write(GOAL, p) for p in [poses[-1]] + poses])
            self.assertEqual(sent[-1], sync_write(SPEED, [0, 0, 0]))
            for servo in (1, 2, 3):
                self.assertEqual(panel.read_register(servo, 36), 512)
                self.assertEqual(panel.read_register(servo, SPEED), 0)
                self.assertEqual(panel.read_register(servo, TORQUE) & 0xFF, 1)
            self.assertIn("Torque on", panel.text("Poses servos"))

    def test_stop_holds_every_servo_where_it_was_at_once_with_its_own_speed_back(self):
        with Panel() as panel:
            open_poses(panel)
            capture(panel, (100, 900))
            capture(panel, (900, 100))
            # The pose edited is the one picked, and the one played.
            edit(panel, 0, DURATION, "6000")
            wait_status(panel, lambda s: s == '"Pose 1" takes 6000 ms.', "the duration kept")
            edit(panel, 0, FIRST_SERVO, "1100")
            wait_status(panel, lambda s: s.startswith("Position of servo 1 in"), "the refusal")
            self.assertEqual(status(panel), 'Position of servo 1 in "Pose 1" takes 0 to 1023: 1100 '
                             'is outside that range; it keeps 100.')
            self.assertEqual(sw.rows(panel, LIST)[0][1:], ["Pose 1", "6000", "100 (29.3°)",
                                                           "900 (263.9°)"])
            panel.click("Torque off")  # pressed in: every servo limp; now held
            wait_status(panel, lambda s: s.endswith("stiffened: each holds where it stands."),
                        "the servos stiff")
            panel.click("Play")
            wait_status(panel, lambda s: s == 'Playing "Pose 1", 1 of 1…', "the pose")
            time.sleep(1.5)
            before = len(panel.exchanges())
            panel.click("Stop play")
            wait_status(panel, lambda s: s.startswith("Stopped"), "the stop")
            self.assertEqual(status(panel), 'Stopped during "Pose 1": every servo holds where it '
                             'was read last, with its own moving speed back.')
            sent = panel.exchanges()[before:]
            # Mid-pose, each goal where its servo was read last, then nothing
            # but the speeds.
            stops = [i for i, (r, _) in enumerate(sent) if is_sync_write(r, GOAL)]
            self.assertEqual(len(stops), 1, sent)
            last = {s: reply_value(reply) for s in (1, 2) for request, reply in sent[:stops[0]]
                    if request == read_word(s, 36)}
            self.assertEqual(sent[stops[0]][0], sync_write(GOAL, [last[1], last[2]]))
            self.assertEqual([r for r, _ in sent[stops[0] + 1:]], [sync_write(SPEED, [0, 0])])
            held = [panel.read_register(s, 36) for s in (1, 2)]
            time.sleep(0.3)
            self.assertEqual([panel.read_register(s, 36) for s in (1, 2)], held)
            self.assertTrue(100 < held[0] < 900 and 100 < held[1] < 900, held)
            self.assertEqual([panel.read_register(s, SPEED) for s in (1, 2)], [0, 0])

    def test_the_list_saves_and_opens_and_a_bad_file_is_refused_at_its_line(self):
        with Panel() as panel, tempfile.TemporaryDirectory() as work:
            open_poses(panel)
            capture(panel, (100, 900))
            capture(panel, (900, 100))
            edit(panel, 0, DURATION, "1 s")
            wait_status(panel, lambda s: s.startswith("Duration"), "the duration refused")
            self.assertEqual(status(panel), 'Duration of "Pose 1": "1 s" is not a whole number; it '
                             'keeps 1000 ms.')
            edit(panel, 0, NAME, "Wave left")
            wait_status(panel, lambda s: s.startswith("Renamed"), "the name kept")
            path = os.path.join(work, "wave.tsv")
            choose_file(panel, "Save poses", path)
            wait_status(panel, lambda s: s == f"Saved 2 poses to {path}.", "the save")
            with open(path) as f:
                self.assertEqual(f.read(), "name\tduration_ms\t1\t2\nWave left\t1000\t100\t900\n"
                                 "Pose 2\t1000\t900\t100\n")

            bad = os.path.join(work, "bad.tsv")
            with open(bad, "w") as f:
                f.write("name\tduration_ms\t1\t2\nA\t1000\t1\t2\nB\t1000\t1\t1100\n")
            shown = sw.rows(panel, LIST)
            choose_file(panel, "Open poses", bad)
            wait_status(panel, lambda s: s.startswith("Poses not opened"), "the refusal")
            self.assertEqual(status(panel), f"Poses not opened from {bad}: line 3: servo 2's "
                             "position 1100 is outside 0 to 1023.")
            self.assertEqual(sw.rows(panel, LIST), shown)

            sw.pick(panel, LIST, "")
            panel.click("Delete pose")
            wait_for(lambda: len(sw.rows(panel, LIST)) == 1, ACTION_DEADLINE, "a pose deleted")
            choose_file(panel, "Open poses", path)
            wait_status(panel, lambda s: s == f"Opened 2 poses from {path}.", "the opening")
            self.assertEqual(sw.rows(panel, LIST), shown)

            # Limp from the factory, then held, then made limp by the panel:
            # closing the window asks, and stiffens them where they stand.
            panel.click("Torque off")
            wait_status(panel, lambda s: s.endswith("stiffened: each holds where it stands."),
                        "the servos stiff")
            panel.click("Torque off")
            wait_status(panel, lambda s: s.startswith("Torque off:"), "the servos limp")
            found = subprocess.run(["xdotool", "search", "--all", "--pid", str(panel.panel.pid),
                                    "--name", "^Poses$"], check=True, capture_output=True,
                                   text=True).stdout.split()
            _send_close_request(int(found[0]))
            primary, _ = sw.question(panel)
            self.assertEqual(primary, "Stiffen servos 1 and 2 again?")
            sw.answer(panel, "Stiffen")
            panel.wait_status("Servos 1 and 2 stiffened: each holds where it stands.")
            self.assertFalse(sw.showing(panel, "Capture"))
            self.assertEqual([panel.read_register(s, TORQUE) & 0xFF for s in (1, 2)], [1, 1])


if __name__ == "__main__":
    unittest.main()
