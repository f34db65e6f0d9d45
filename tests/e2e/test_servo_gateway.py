"""The unchanged panel on servos behind servo-gateway: servo-bus-sim plays a
paced 1 Mbps bus with two servos, servo-gateway the gateway on it, and the
panel's own handlers run through both. What the panel shows must be what the
bus answered, and the bus must carry exactly the packets each click means."""

import os
import re
import subprocess
import unittest

from panel_driver import (ACTION_DEADLINE, Panel, START_DEADLINE, _die_with_parent, _read_line,
                          _stop, binary, ping, read_byte, read_word, reply_value, wait_for,
                          write_word)

# A packet in the bus simulator's trace: what it received.
BUS_LINE = re.compile(r"[0-9.]+\s*ms\s+<-\s+((?:[0-9A-F]{2} ?)+?)\s\s")


def bus_packet(servo, code, params):
    """FF FF id length instruction params checksum, as the trace shows it."""
    body = [servo, len(params) + 2, code] + list(params)
    return " ".join(f"{b:02X}" for b in [0xFF, 0xFF] + body + [~sum(body) & 0xFF])


PING, READ, WRITE = 0x01, 0x02, 0x03
# The PING to the broadcast id with which the gateway learns whether the line echoes.
ECHO_PROBE = bus_packet(0xFE, PING, [])


class GatewayPanel(Panel):
    """The panel with "/dev/ttyUSB0" on servo-gateway, which drives servo-bus-sim.
    The gateway's trace is the one the driver reads; the bus's is kept beside it."""

    bus = None
    bus_link = None
    linked = False

    def _start_sim(self, sim_args):
        self.programs = os.path.dirname(binary("GATEWAY_SIM_BIN", "bin/gateway-sim"))
        self.bus_trace_path = os.path.join(self.dir, "bus-trace.log")
        if self.linked:
            self.bus_link = os.path.join(self.dir, "ttyUSB-bus")
        bus_line = self.plug()
        with open(self.trace_path, "wb") as trace:
            self.sim = subprocess.Popen(
                [os.path.join(self.programs, "servo-gateway"), "--bus", self.bus_link or bus_line,
                 "--trace", *sim_args],
                stdout=subprocess.PIPE, stderr=trace, preexec_fn=_die_with_parent)
        self.slave = _read_line(self.sim.stdout, START_DEADLINE, "servo-gateway")

    def plug(self):
        """A new servo-bus-sim, at the link if there is one; returns its terminal."""
        link = ["--link", self.bus_link] if self.bus_link else []
        with open(self.bus_trace_path, "ab") as trace:
            self.bus = subprocess.Popen(
                [os.path.join(self.programs, "servo-bus-sim"), "--trace", "--pace", *link],
                stdout=subprocess.PIPE, stderr=trace, preexec_fn=_die_with_parent)
        return _read_line(self.bus.stdout, START_DEADLINE, "servo-bus-sim")

    def unplug(self):
        """The simulator ends: its terminal goes, and its link with it."""
        _stop(self.bus)
        self.bus.stdout.close()
        self.bus = None

    def gateway_said(self, text):
        with open(self.trace_path, errors="replace") as f:
            return text in f.read()

    def stop(self):
        super().stop()
        if self.bus is not None:
            self.unplug()

    def bus_packets(self):
        with open(self.bus_trace_path, errors="replace") as f:
            return [m.group(1) for m in map(BUS_LINE.search, f) if m]


class UnpluggableGatewayPanel(GatewayPanel):
    """The gateway's bus line is a link to the simulator's terminal, as udev
    gives an adapter's node, so the bus can be unplugged and plugged in again."""

    linked = True


TELEMETRY = [  # (entry, gateway request, bus READ params)
    ("present speed", read_word, 38, 2),
    ("present position", read_word, 36, 2),
    ("present temperature", read_byte, 43, 1),
    ("present voltage", read_byte, 42, 1),
]


class ServoGatewayTest(unittest.TestCase):
    def test_refresh_shows_what_the_servos_on_the_bus_answered(self):
        with GatewayPanel() as panel:
            sent = panel.act(lambda: panel.click("Refresh telemetry"), 10)
            reads = [(f"Servo {s} {name}", op(s, address)) for s in (1, 2)
                     for name, op, address, _ in TELEMETRY]
            self.assertEqual(sent, [ping(1), ping(2)] + [request for _, request in reads])
            for (entry, request), (sent_request, reply) in zip(reads, panel.exchanges()[-8:]):
                with self.subTest(entry=entry):
                    self.assertEqual(sent_request, request)
                    self.assertEqual(int(panel.text(entry)), reply_value(reply))
            self.assertAlmostEqual(int(panel.text("Servo 1 present position")), 512, delta=16)
            self.assertAlmostEqual(int(panel.text("Servo 2 present position")), 256, delta=16)
            expected = [ECHO_PROBE, bus_packet(1, PING, []), bus_packet(2, PING, [])] + [
                bus_packet(s, READ, [address, width]) for s in (1, 2)
                for _, _, address, width in TELEMETRY]
            self.assertEqual(wait_for(lambda: len(panel.bus_packets()) >= 11 and panel.bus_packets(),
                                      START_DEADLINE, "eleven packets on the bus"), expected)

    def test_a_goal_position_moves_the_servo_on_the_bus(self):
        with GatewayPanel() as panel:
            panel.type_into("Servo 1 goal position", "600")
            sent = panel.act(lambda: panel.click("Servo 1 move to goal"), 2)
            self.assertEqual(sent, [ping(1), write_word(1, 30, 600)])
            # Before its first write to a servo the gateway reads how it answers.
            self.assertEqual(wait_for(lambda: len(panel.bus_packets()) >= 4 and panel.bus_packets(),
                                      START_DEADLINE, "four packets on the bus"),
                             [ECHO_PROBE, bus_packet(1, PING, []), bus_packet(1, READ, [5, 12]),
                              bus_packet(1, WRITE, [30, 600 & 0xFF, 600 >> 8])])

            def arrived():
                panel.act(lambda: panel.click("Refresh telemetry"), 10)
                return int(panel.text("Servo 1 present position")) == 600
            wait_for(arrived, START_DEADLINE, "servo 1 at 600", interval=0.2)

    def test_an_unplugged_bus_is_a_servo_that_does_not_answer_until_it_is_back(self):
        with UnpluggableGatewayPanel() as panel:
            gone = f"servo-gateway: the bus line {panel.bus_link} went away"
            back = f"servo-gateway: the bus line {panel.bus_link} is back"
            panel.click("Refresh telemetry")
            panel.wait_status("Telemetry read from both servos.")
            panel.unplug()
            wait_for(lambda: panel.gateway_said(gone), ACTION_DEADLINE, "the gateway's word")
            panel.click("Refresh telemetry")
            panel.wait_status("Servo 1 did not answer. 1 more problem.")
            self.assertEqual(panel.text("Servo 1 present position"), "-1")
            panel.plug()
            wait_for(lambda: panel.gateway_said(back), ACTION_DEADLINE, "the bus back")
            panel.click("Refresh telemetry")
            panel.wait_status("Telemetry read from both servos.")
            self.assertAlmostEqual(int(panel.text("Servo 1 present position")), 512, delta=16)
            self.assertIsNone(panel.panel.poll(), "the panel is still open")
            self.assertIsNone(panel.sim.poll(), "the gateway still runs")


if __name__ == "__main__":
    unittest.main()
