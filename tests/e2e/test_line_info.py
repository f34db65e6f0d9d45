"""The line shown before a click: the label beside the status line says what
"/dev/ttyUSB0" is, and follows it as it comes and goes, without opening it;
the message before closing names another program that has the line open."""

import os
import re
import signal
import unittest

from panel_driver import Panel, wait_for

NO_ADAPTER = "No adapter at /dev/ttyUSB0"


class LineInfoTest(unittest.TestCase):
    def test_the_label_follows_the_line_as_its_link_comes_and_goes(self):
        with Panel(before_panel="rm /dev/ttyUSB0") as panel:
            pty = f"/dev/ttyUSB0: pseudo-terminal {panel.slave}"
            line = panel.dev("ttyUSB0")
            self.assertEqual(panel.text("Line"), NO_ADAPTER)
            steps = [  # (a change in the panel's /dev, what the label says then)
                (lambda: os.symlink(panel.slave, line), pty),
                (lambda: os.unlink(line), NO_ADAPTER),
                (lambda: os.symlink("/etc/hostname", line),
                 "/dev/ttyUSB0: not a serial line (a regular file)"),
                (lambda: relink(panel, panel.slave), pty),  # renamed over the file
            ]
            for change, words in steps:
                change()
                wait_for(lambda: panel.text("Line") == words, 10, repr(words))
            # Only looked at: the gateway has seen nothing, and an action
            # opens the line as ever.
            self.assertEqual(panel.requests(), [])
            self.assertNotIn(panel.slave, panel.fds())
            panel.click("Refresh telemetry")
            panel.wait_status("Telemetry read from both servos.")
            # A link to a link that goes away: the name's own folder tells.
            os.symlink(panel.slave, panel.dev("gateway"))
            relink(panel, "gateway")
            wait_for(lambda: panel.text("Line") == pty, 10, "the line through two links")
            os.unlink(panel.dev("gateway"))
            wait_for(lambda: panel.text("Line") == NO_ADAPTER, 10, "the line gone")

    def test_the_message_before_closing_names_another_program_on_the_line(self):
        # The holder shares the panel's namespace: from a user namespace the
        # panel sees no descriptors of processes outside it.
        with Panel("--hangup-after", "1",
                   before_panel="sleep 60 </dev/ttyUSB0 >/dev/null 2>&1 &") as panel:
            panel.click("Refresh telemetry")
            _, secondary = panel.dialog()
            secondary = secondary.replace("\u2060", "")  # the word joiners in paths
            holder = re.search(r"Also open on /dev/ttyUSB0: sleep \(PID (\d+)\)\.", secondary)
            if holder:
                os.kill(int(holder.group(1)), signal.SIGKILL)
            self.assertTrue(holder, secondary)
            panel.dismiss()
            self.assertEqual(panel.wait_exit(), 1)


def relink(panel, target):
    """Points /dev/ttyUSB0 at target in one step, as a rename over it."""
    os.symlink(target, panel.dev("ttyUSB0.new"))
    os.replace(panel.dev("ttyUSB0.new"), panel.dev("ttyUSB0"))


if __name__ == "__main__":
    unittest.main()
