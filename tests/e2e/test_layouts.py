"""Layouts that crash: a layout read from the working directory is checked at
start-up, and one a handler could crash on, or that names any function but the
panel's own handlers, is refused; so is one that would run code or crash GTK
while it loads; window1 shows whatever its visible flag."""

import os
import subprocess
import tempfile
import unittest

from panel_driver import LAYOUT_DIR, Desktop, Panel, binary

LAYOUT = (LAYOUT_DIR / "layout_lumo.glade").read_text()

NOT_WHILE_LOADING = ": a layout may not name a function to run while it loads"
PLOT_CHILD = '<child>\n                              <object class="GtkDrawingArea" id="plot">'
# 20,000 boxes, one in the other, beside the plot: deep enough to crash GTK.
NESTED_BOXES = ('<child><object class="GtkBox"><property name="visible">True</property>' * 20000 +
                '</object></child>' * 20000)

# (what is wrong, the edits that make it: text of the layout -> its
# replacement, a word the line must name)
REFUSED = [
    ("an entry a refresh fills is missing",
     [('id="entry2"', 'id="entry2x"'), ('>entry2<', '>entry2x<')], "entry2: not in the layout"),
    ("a label under an entry's id",
     [('id="entry12"', 'id="entry12x"'), ('>entry12<', '>entry12x<'),
      ('id="unit_entry12"', 'id="entry12"')],
     "entry12: a GtkLabel"),
    ("an entry the synchronised move reads is missing",
     [('id="entry24"', 'id="entry24x"'), ('>entry24<', '>entry24x<')],
     "entry24: not in the layout"),
    ("a handler without its entry", [(' object="entry5" swapped="no"', ' swapped="no"')],
     "button4"),
    ("a label as a handler's entry", [('object="entry6"', 'object="label_entry6"')],
     "label_entry6"),
    ("a swapped connection", [('object="entry7" swapped="no"', 'object="entry7" swapped="yes"')],
     "button2"),
    ("a handler on a signal it is not made for",
     [('<signal name="button-press-event" handler="on_button3_button_press_event"',
       '<signal name="clicked" handler="on_button3_button_press_event"')], "button3"),
    ("the LED handler on a plain button",
     [('handler="on_button9_clicked"', 'handler="on_togglebutton2_toggled"')], "button9"),
    ("a function of the C library", [('handler="on_button1_clicked"', 'handler="abort"')],
     "abort"),
    ("a GTK function", [('handler="on_button8_clicked"', 'handler="gtk_main_quit"')],
     "gtk_main_quit"),
    ("no status line to report on", [('id="statusline"', 'id="statusline2"')],
     "statusline: not in the layout"),
    ("the live toggle without its plot", [('id="plot"', 'id="plot2"')],
     "plot: not in the layout, and on_livetoggle_toggled uses it"),
    ("a label where the live rate should be",
     [('id="liverate"', 'id="liverate2"'), ('id="label_liverate"', 'id="liverate"')],
     "liverate: a GtkLabel, and on_livetoggle_toggled uses it as a GtkSpinButton"),
    # Checked before GtkBuilder reads the file: each would run before any
    # check of the objects built.
    ("a type function that sends a synchronised move",
     [('<object class="GtkButton" id="button9">',
       '<object class="GtkButton" id="button9" type-func="on_button9_clicked">')],
     'layout_lumo.glade: button9: type-func="on_button9_clicked"' + NOT_WHILE_LOADING),
    ("a type function that crashes the panel",
     [('<object class="GtkWindow" id="window1">',
       '<object class="GtkWindow" id="window1" type-func="abort">')],
     'layout_lumo.glade: window1: type-func="abort"' + NOT_WHILE_LOADING),
    ("another program's window in place of the plot",
     [('class="GtkDrawingArea" id="plot"', 'class="GtkSocket" id="plot"')],
     "layout_lumo.glade: plot: GtkSocket is not a class a panel layout may use"),
    ("a file chooser in place of Save…",
     [('class="GtkButton" id="savecsv"', 'class="GtkFileChooserButton" id="savecsv"')],
     "layout_lumo.glade: savecsv: GtkFileChooserButton is not a class a panel layout may use"),
    ("20,000 nested boxes", [(PLOT_CHILD, NESTED_BOXES + PLOT_CHILD)],
     "nested deeper than 256 elements"),
    ("window1 a label",
     [('<object class="GtkWindow" id="window1">', '<object class="GtkLabel" id="window1">')],
     "layout_lumo.glade: window1: a GtkLabel, and the panel shows it as its window, a GtkWindow"),
]


def edited(edits):
    layout = LAYOUT
    for old, new in edits:
        if old not in layout:
            raise AssertionError(f"the layout holds no {old!r}; update this table")
        layout = layout.replace(old, new, 1)
    return layout


class LayoutTest(unittest.TestCase):
    def test_a_layout_a_handler_could_crash_on_is_refused_at_start_up(self):
        Desktop.get()  # the display
        env = dict(os.environ, NO_AT_BRIDGE="1")
        for what, edits, word in REFUSED:
            with self.subTest(what), tempfile.TemporaryDirectory() as run:
                with open(os.path.join(run, "layout_lumo.glade"), "w") as f:
                    f.write(edited(edits))
                try:
                    done = subprocess.run([binary("SERVO_PANEL_BIN", "bin/servo-panel")],
                                          cwd=run, env=env, stdin=subprocess.DEVNULL,
                                          capture_output=True, text=True, timeout=20)
                except subprocess.TimeoutExpired:
                    self.fail("the panel started on the layout instead of refusing it")
                lines = done.stderr.splitlines()
                self.assertEqual(done.returncode, 1, lines)
                self.assertEqual(len(lines), 1, lines)
                self.assertTrue(lines[0].startswith("servo-panel: "), lines)
                self.assertIn(word, lines[0])

    def test_window1_shows_though_not_marked_visible(self):
        with tempfile.TemporaryDirectory() as run:
            visible = '<property name="visible">True</property>'
            with open(os.path.join(run, "layout_lumo.glade"), "w") as f:
                f.write(edited([(visible, visible.replace("True", "False"))]))
            # The panel counts as started once its buttons show on the screen.
            with Panel(layout_dir=run) as panel:
                panel.act(lambda: panel.click("Refresh telemetry"), 10)


if __name__ == "__main__":
    unittest.main()
