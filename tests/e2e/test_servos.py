"""The Servos window: a scan of every id that finds the servos there, stops
when asked or when the gateway is silent, and leaves the main window and
the live view working; the control table of the servo picked, its meanings,
writes with their read-back, refusals and questions, a change of id that
the list follows, and the factory reset."""

import fcntl
import os
import time
import unittest

import servos_window as sw
from panel_driver import (READ_BYTE, READ_WORD, Panel, frame, ping, read_byte, read_word,
                          wait_for, write_byte, write_word)

RESET = 0
ID, BAUD, CW, CCW, GOAL, LED, POSITION = 3, 4, 6, 8, 30, 25, 36


def scan_requests(found):
    """What a scan sends when the servos in found answer."""
    sent = []
    for servo in range(254):
        sent.append(ping(servo))
        if servo in found:
            sent += [read_word(servo, 0), read_byte(servo, 2)]
    return sent


def opened(*sim_args):
    panel = Panel(*sim_args)
    try:
        sw.open_window(panel)
    except BaseException:
        panel.stop()
        raise
    return panel


def read_table(panel, servo):
    sw.pick(panel, sw.SERVOS, str(servo))
    sw.wait_status(panel, lambda s: s == f"Control table of servo {servo} read.", "the table read")


class ScanTest(unittest.TestCase):
    def test_a_scan_pings_every_id_and_lists_the_servos_that_answer(self):
        rows = [  # (simulator options, the status after the scan, the rows of the list)
            ([], "Found 2 servos: 1, 2.",
             [["1", "AX-12/AX-12A", "12", "24", "none"], ["2", "AX-12/AX-12A", "12", "24", "none"]]),
            (["--servo", "1", "--servo", "2", "--servo", "200:MX-28", "--error-flags", "2:24"],
             "Found 3 servos: 1, 2, 200.",
             [["1", "AX-12/AX-12A", "12", "24", "none"],
              ["2", "AX-12/AX-12A", "12", "24", "Overload, Overheating"],
              ["200", "MX-28", "29", "24", "none"]]),
            (["--servo", "7:4242"], "Found 1 servo: 7.", [["7", "model 4242", "4242", "24", "none"]]),
        ]
        for options, words, listed in rows:
            with self.subTest(options=options), opened(*options) as panel:
                self.assertEqual(sw.scan(panel), words)
                self.assertEqual(sw.rows(panel, sw.SERVOS), listed)
                self.assertEqual(panel.requests(), scan_requests({int(r[0]) for r in listed}))
                self.assertEqual(sw.progress(panel), 1.0)

    def test_a_silent_gateway_ends_the_scan_after_three_ids(self):
        with opened("--silent") as panel:
            self.assertEqual(sw.scan(panel), "The gateway is not answering.")
            self.assertEqual(panel.requests(), [ping(0), ping(1), ping(2)])
            self.assertEqual(sw.rows(panel, sw.SERVOS), [])

    def test_a_scan_stops_at_once_when_asked(self):
        # About 20 ms an id: the scan is still under way when it is stopped.
        for stop in ("Stop scan", "Scan"):
            with self.subTest(stop=stop), opened("--delay", "20") as panel:
                panel.widget(stop)  # found before, as that takes a while once the list fills
                panel.click("Scan")
                panel.wait_requests(20)
                panel.click(stop)
                words = sw.wait_status(panel, lambda s: s.startswith("Scan cancelled at id "),
                                       "the scan cancelled")
                asked = int(words.split("id ")[1].split(";")[0])
                time.sleep(0.3)
                pings = [r for r in panel.requests() if r.startswith("%010101")]
                # The last id asked is the one the words name, and nothing followed it.
                self.assertEqual(pings[-1], ping(asked))
                self.assertIn("found 2 servos: 1, 2." if asked > 2 else "", words)
                self.assertFalse(sw.sensitive(panel, "Stop scan"))

    def test_the_main_window_and_the_live_view_work_during_a_scan(self):
        with opened("--pace", "--delay", "4") as panel:
            sw.raise_window(panel, "Servo panel")
            panel.click("Live telemetry")
            panel.wait_requests(10)
            # Found before the scan: a search of the accessibility tree asks
            # the panel hundreds of times, each answered between two steps,
            # and would outlast the scan.
            panel.widget("Servo 1 goal position")
            panel.widget("Servo 1 move to goal")
            sw.raise_window(panel, "Servos")
            panel.click("Scan")
            panel.wait_requests(60)
            sw.raise_window(panel, "Servo panel")
            panel.type_into("Servo 1 goal position", "600")
            panel.click("Servo 1 move to goal")
            panel.wait_status("Goal position 600 sent to servo 1.")
            self.assertEqual(sw.wait_status(panel, lambda s: s.startswith("Found"),
                                            "the scan's end", 30), "Found 2 servos: 1, 2.")
            panel.click("Live telemetry")
            sent = panel.requests()
            during = sent[sent.index(ping(0)):sent.index(ping(253)) + 1]
            # Whole live refreshes went out between two ids of the scan, and
            # the goal between two as well; the scan missed no id.
            refresh_starts = [i for i in range(len(during) - 1)
                              if during[i:i + 2] == [ping(1), ping(2)]]
            self.assertGreater(len(refresh_starts), 3)
            self.assertIn(write_word(1, GOAL, 600), during)
            pinged = iter(int(r[7:9], 16) for r in during if r.startswith("%010101"))
            self.assertTrue(all(servo in pinged for servo in range(254)))


class ControlTableTest(unittest.TestCase):
    def test_the_table_shows_every_register_with_its_meaning(self):
        with opened("--servo", "1", "--servo", "200:MX-28") as panel:
            sw.scan(panel)
            before = len(panel.requests())
            read_table(panel, 1)
            table = sw.rows(panel, sw.TABLE)
            self.assertEqual(len(table), 32)
            self.assertEqual(table[0], ["0", "Model Number", "EEPROM", "R", "12", "AX-12/AX-12A"])
            for address, value, meaning in ((4, "1", "1000000 bit/s"), (5, "250", "500 µs"),
                                            (8, "1023", "300.0°"), (36, "512", "150.1°"),
                                            (42, "120", "12.0 V"), (43, "35", "35 °C"),
                                            (18, "36", "Overload, Overheating"),
                                            (16, "2", "answers every instruction")):
                with self.subTest(address=address):
                    cells = sw.register(panel, address)
                    self.assertEqual((cells[sw.VALUE], cells[sw.MEANING]), (value, meaning))
            # Words as words, bytes as bytes, in address order.
            sent = panel.requests()[before:]
            self.assertEqual(len(sent), 32)
            self.assertEqual(sent[:4], [read_word(1, 0), read_byte(1, 2), read_byte(1, 3),
                                        read_byte(1, 4)])
            self.assertIn(read_word(1, 36), sent)
            self.assertEqual(panel.text("Model note"), "")

            # Another family: its positions by its own steps, and the note above.
            read_table(panel, 200)
            self.assertEqual(sw.register(panel, 36)[sw.MEANING], "22.5°")  # 256 of 4096 over 360
            self.assertTrue(panel.text("Model note").startswith("The MX-28 is not an AX or RX servo"))

            # Refresh reads it all again.
            before = len(panel.requests())
            panel.click("Refresh control table")
            sw.wait_status(panel, lambda s: s == "Control table of servo 200 read.", "the read")
            panel.wait_requests(before + 32)

    def test_a_write_is_read_back_and_a_bad_value_sends_nothing(self):
        with opened() as panel:
            panel.write_register(1, CCW, 800)
            sw.scan(panel)
            read_table(panel, 1)
            sw.pick(panel, sw.TABLE, str(GOAL))
            self.assertEqual(panel.text("Register range"), "0 – 1023")
            panel.type_into("Register value", "700")
            sent = panel.act(lambda: panel.click("Write register"), 3)
            self.assertEqual(sent, [ping(1), write_word(1, GOAL, 700), read_word(1, GOAL)])
            sw.wait_status(panel, lambda s: s == "Goal Position of servo 1 set to 700 (205.3°).",
                           "the write's words")
            self.assertEqual(sw.register(panel, GOAL)[sw.VALUE], "700")

            # A byte register by WRITE_BYTE, Enter in the entry writing it.
            sw.pick(panel, sw.TABLE, str(LED))
            panel.type_into("Register value", "1")
            sent = panel.act(lambda: panel.key("Return"), 3)
            self.assertEqual(sent, [ping(1), write_byte(1, LED, 1), read_byte(1, LED)])

            before = len(panel.requests())
            sw.pick(panel, sw.TABLE, str(GOAL))
            for text, words in (("1024", "Goal Position of servo 1 takes 0 to 1023: 1024 is "
                                         "outside that range; nothing sent."),
                                ("7x", 'Goal Position of servo 1: "7x" is not a whole number; '
                                       'nothing sent.')):
                with self.subTest(text=text):
                    panel.type_into("Register value", text)
                    panel.click("Write register")
                    sw.wait_status(panel, lambda s: s == words, repr(words))
            # Limits that would leave the servo no goal at all.
            sw.pick(panel, sw.TABLE, str(CW))
            panel.type_into("Register value", "900")
            panel.click("Write register")
            words = ("CW Angle Limit of servo 1: 900 is above its CCW Angle Limit, 800 as last "
                     "read: the servo would take no goal position at all, and every move would "
                     "fail with Angle limit; nothing sent.")
            sw.wait_status(panel, lambda s: s == words, repr(words))
            self.assertEqual(len(panel.requests()), before)
            self.assertIn("servo-panel: Goal Position of servo 1 takes 0 to 1023", panel.stderr())
            # Both 0 is wheel mode, and the question says so.
            sw.pick(panel, sw.TABLE, str(CCW))
            panel.type_into("Register value", "0")
            panel.click("Write register")
            _, secondary = sw.question(panel)
            self.assertIn("the servo goes into wheel mode", secondary)
            sw.answer(panel, "Cancel")
            self.assertEqual(len(panel.requests()), before)

            sw.pick(panel, sw.TABLE, str(POSITION))
            self.assertEqual(panel.text("Register range"), "read-only")
            self.assertFalse(sw.sensitive(panel, "Write register"))
            self.assertFalse(sw.sensitive(panel, "Register value"))

    def test_eeprom_asks_first_a_taken_id_is_refused_and_the_list_follows_a_new_id(self):
        with opened() as panel:
            sw.scan(panel)
            read_table(panel, 1)
            sw.pick(panel, sw.TABLE, str(ID))
            panel.type_into("Register value", "2")
            sent = panel.act(lambda: panel.click("Write register"), 1)
            self.assertEqual(sent, [ping(2)])
            sw.wait_status(panel, lambda s: s == "Id 2 is taken by another servo.", "the refusal")

            panel.type_into("Register value", "7")
            panel.act(lambda: panel.click("Write register"), 1)
            primary, secondary = sw.question(panel)
            self.assertEqual(primary, "Write 7 to ID of servo 1?")
            self.assertIn("keeps the new value when the power is off", secondary)
            before = len(panel.requests())
            sw.answer(panel, "Cancel")
            time.sleep(0.3)
            self.assertEqual(len(panel.requests()), before)

            panel.click("Write register")
            sw.question(panel)
            sent = panel.act(lambda: sw.answer(panel, "Write"), 4)
            self.assertEqual(sent, [ping(1), ping(7), write_byte(1, ID, 7), read_byte(7, ID)])
            sw.wait_status(panel, lambda s: s == "ID of servo 1 set to 7: it answers as servo 7 now.",
                           "the new id")
            self.assertEqual([r[0] for r in sw.rows(panel, sw.SERVOS)], ["2", "7"])
            self.assertTrue(_selected(panel, "7"))
            self.assertEqual(panel.text("Servos status"),
                             "ID of servo 1 set to 7: it answers as servo 7 now.")
            # The table is servo 7's now.
            before = len(panel.requests())
            panel.click("Refresh control table")
            sw.wait_status(panel, lambda s: s == "Control table of servo 7 read.", "the read")
            self.assertEqual(panel.wait_requests(before + 32)[before], read_word(7, 0))

            # A new rate says the servo will answer at that rate only; nothing is sent unasked.
            sw.pick(panel, sw.TABLE, str(BAUD))
            panel.type_into("Register value", "34")
            before = len(panel.requests())
            panel.click("Write register")
            _, secondary = sw.question(panel)
            self.assertIn("answer only at 57143 bit/s", secondary)
            sw.answer(panel, "Cancel")
            self.assertEqual(len(panel.requests()), before)

    def test_a_new_id_that_waited_for_the_line_is_followed_whatever_is_picked_by_then(self):
        with opened() as panel:
            sw.scan(panel)
            read_table(panel, 1)
            sw.pick(panel, sw.TABLE, str(ID))
            panel.type_into("Register value", "9")
            panel.act(lambda: panel.click("Write register"), 1)
            sw.question(panel)
            # Another program holds the line while the write waits its turn,
            # and servo 2 is picked meanwhile.
            holder = os.open(panel.slave, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
            try:
                fcntl.flock(holder, fcntl.LOCK_EX)
                sw.answer(panel, "Write")
                sw.pick(panel, sw.SERVOS, "2")
                time.sleep(0.3)
            finally:
                os.close(holder)
            words = "ID of servo 1 set to 9: it answers as servo 9 now."
            sw.wait_status(panel, lambda s: s == words, "the new id")
            wait_for(lambda: [r[0] for r in sw.rows(panel, sw.SERVOS)] == ["2", "9"], 10,
                     "the list following the new id")
            # Servo 2's table, read after the write, leaves the write's words.
            wait_for(lambda: sw.register(panel, ID)[sw.VALUE] == "2", 10, "servo 2's table")
            time.sleep(0.3)
            self.assertEqual(sw.status(panel), words)

    def test_a_factory_reset_asks_first_and_the_servo_comes_back_as_servo_1(self):
        with opened("--servo", "3") as panel:
            sw.scan(panel)
            read_table(panel, 3)
            panel.click("Factory reset")
            primary, secondary = sw.question(panel)
            self.assertEqual(primary, "Reset servo 3 to its factory settings?")
            self.assertIn("servo 1 at its factory baud rate", secondary)
            sent = panel.act(lambda: sw.answer(panel, "Reset"), 6)
            self.assertEqual(sent[:5], [ping(3), frame(RESET, 1, [3]), ping(1), read_word(1, 0),
                                        read_byte(1, 2)])
            self.assertEqual(sent[5], ping(3))
            sw.wait_status(panel, lambda s: s == "Control table of servo 1 read.", "servo 1's table")
            self.assertEqual([r[0] for r in sw.rows(panel, sw.SERVOS)], ["1"])
            self.assertTrue(_selected(panel, "1"))

    def test_a_reset_beside_another_servo_1_warns_and_its_words_stay(self):
        # The reset servo's row goes; GTK would pick its neighbour, servo 1,
        # and read that table over the reset's words.
        with opened("--servo", "1", "--servo", "3") as panel:
            sw.scan(panel)
            read_table(panel, 3)
            panel.click("Factory reset")
            _, secondary = sw.question(panel)
            self.assertIn("Servo 1 is on this bus already", secondary)
            before = len(panel.requests())
            sent = panel.act(lambda: sw.answer(panel, "Reset"), 4)
            self.assertEqual(sent, [ping(3), frame(RESET, 1, [3]), ping(1), ping(3)])
            words = sw.wait_status(panel, lambda s: s.startswith("Servo 3 reset"), "the reset's end")
            self.assertIn("neither servo 1 nor servo 3 answers clearly now", words)
            time.sleep(0.5)  # time for a table read that should not come
            self.assertEqual(len(panel.requests()), before + 4)
            self.assertEqual(sw.status(panel), words)
            self.assertEqual([r[0] for r in sw.rows(panel, sw.SERVOS)], ["1"])
            self.assertFalse(_selected(panel, "1"))


def _selected(panel, first_cell):
    index, _ = sw.row_of(panel, sw.SERVOS, first_cell)
    return sw._table(panel, sw.SERVOS).isRowSelected(index)



class ThroughServoGatewayTest(unittest.TestCase):
    def test_servo_gateway_on_a_bus_finds_and_reads_the_servos_and_a_new_rate_loses_one(self):
        from test_servo_gateway import GatewayPanel
        with GatewayPanel() as panel:
            sw.open_window(panel)
            self.assertEqual(sw.scan(panel, deadline=60), "Found 2 servos: 1, 2.")
            read_table(panel, 2)
            self.assertEqual(sw.register(panel, 36)[sw.VALUE:], ["256", "75.1°"])
            # The servo takes the new rate after its status; the bus stays at 1 Mbps.
            sw.pick(panel, sw.TABLE, str(BAUD))
            panel.type_into("Register value", "34")
            panel.click("Write register")
            sw.question(panel)
            sw.answer(panel, "Write")
            words = sw.wait_status(panel, lambda s: "57143 bit/s" in s, "the new rate's words")
            self.assertEqual(words, "Servo 2 did not answer 1 of its 3 requests. It may answer "
                                    "only at 57143 bit/s now; the row shows -1.")
            self.assertEqual(sw.register(panel, BAUD)[sw.VALUE], "-1")


if __name__ == "__main__":
    unittest.main()
