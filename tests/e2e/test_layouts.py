"""Layouts that are refused at start-up, before anything reaches the line:
one GtkBuilder would run code for, open a file for, or bind a button to
another widget for, as the layout's check reads it; one a handler could
crash on, or that names any function but the panel's own handlers, as the
handler table finds it; window1 shows whatever its visible flag."""

import os
import tempfile
import unittest

from panel_driver import (LAYOUT_DIR, Desktop, Panel, _stop, run_until_exit, start_sim,
                          trace_requests)

LAYOUT = (LAYOUT_DIR / "layout_lumo.glade").read_text()

PLOT_CHILD = '<child>\n                              <object class="GtkDrawingArea" id="plot">'
# 20,000 boxes, one in the other, beside the plot: deep enough to crash GTK.
NESTED_BOXES = ('<child><object class="GtkBox"><property name="visible">True</property>' * 20000 +
                '</object></child>' * 20000)
WINDOW1_VISIBLE = ('<object class="GtkWindow" id="window1">\n    <property name="visible">True'
                   '</property>')

# (what is wrong, the edits that make it: text of the layout -> its
# replacement, a word the line must name)
REFUSED = [
    # The two that reached a servo or hung the panel: button9 a toggle whose
    # state follows window1's, so showing the window clicks it; an image that
    # opens the line while the layout loads.
    ("button9 a toggle bound to the window's visibility",
     [(WINDOW1_VISIBLE, WINDOW1_VISIBLE.replace("True", "False")),
      ('<object class="GtkButton" id="button9">',
       '<object class="GtkToggleButton" id="button9"><property name="active" '
       'bind-source="window1" bind-property="visible" bind-flags="sync-create">False</property>')],
     "button9: a GtkToggleButton, where the panel needs a GtkButton exactly"),
    ("an image that opens the line",
     [(PLOT_CHILD, '<child><object class="GtkImage"><property name="visible">True</property>'
                   '<property name="file">/dev/ttyUSB0</property></object></child>' + PLOT_CHILD)],
     '"file" is not a property a panel layout may set on a GtkImage'),
    ("an entry a refresh fills is missing",
     [('id="entry2"', 'id="entry2x"'), ('>entry2<', '>entry2x<')], "entry2: not in the layout"),
    ("a label under an entry's id",
     [('id="entry12"', 'id="entry12x"'), ('>entry12<', '>entry12x<'),
      ('id="unit_entry12"', 'id="entry12"')],
     "entry12: a GtkLabel"),
    ("an entry the synchronised move reads is missing",
     [('id="entry24"', 'id="entry24x"'), ('>entry24<', '>entry24x<')],
     "entry24: not in the layout"),
    ("the entry a handler gets is missing", [('id="entry5"', 'id="entry5x"'), ('>entry5<', '>entry5x<')],
     "entry5: not in the layout, and on_button4_clicked uses it"),
    ("a signal naming what its handler gets",
     [('handler="on_button6_clicked" swapped="no"',
       'handler="on_button6_clicked" object="label_entry6" swapped="no"')],
     'button6: <signal> takes no attribute "object"'),
    ("a swapped connection",
     [('handler="on_button2_button_press_event" swapped="no"',
       'handler="on_button2_button_press_event" swapped="yes"')],
     "button2: on_button2_button_press_event connected swapped"),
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
    ("the live toggle without its plot",
     [('id="plot"', 'id="plot2"'), ('<signal name="draw" handler="on_plot_draw" swapped="no"/>', '')],
     "plot: not in the layout, and on_livetoggle_toggled uses it"),
    ("a label where the live rate should be",
     [('id="liverate"', 'id="liverate2"'), ('id="label_liverate"', 'id="liverate"')],
     "liverate: a GtkLabel, where the panel needs a GtkSpinButton exactly"),
    ("a type function that sends a synchronised move",
     [('<object class="GtkButton" id="button9">',
       '<object class="GtkButton" id="button9" type-func="on_button9_clicked">')],
     'button9: <object> takes no attribute "type-func"'),
    ("another program's window in place of the plot",
     [('class="GtkDrawingArea" id="plot"', 'class="GtkSocket" id="plot"')],
     "plot: GtkSocket is not a class a panel layout may use"),
    ("a file chooser in place of Save…",
     [('class="GtkButton" id="savecsv"', 'class="GtkFileChooserButton" id="savecsv"')],
     "savecsv: GtkFileChooserButton is not a class a panel layout may use"),
    ("20,000 nested boxes", [(PLOT_CHILD, NESTED_BOXES + PLOT_CHILD)],
     "nested deeper than 256 elements"),
    ("window1 a label",
     [('<object class="GtkWindow" id="window1">', '<object class="GtkLabel" id="window1">')],
     "window1: a GtkLabel, where the panel needs a GtkWindow exactly"),
]


def edited(edits):
    layout = LAYOUT
    for old, new in edits:
        if old not in layout:
            raise AssertionError(f"the layout holds no {old!r}; update this table")
        layout = layout.replace(old, new, 1)
    return layout


class LayoutTest(unittest.TestCase):
    def test_a_layout_that_would_act_or_crash_is_refused_and_nothing_reaches_the_line(self):
        Desktop.get()  # the display
        with tempfile.TemporaryDirectory() as work:
            trace = os.path.join(work, "sim-trace.log")
            sim, slave = start_sim(trace)
            try:
                for what, edits, word in REFUSED:
                    with self.subTest(what), tempfile.TemporaryDirectory() as run:
                        with open(os.path.join(run, "layout_lumo.glade"), "w") as f:
                            f.write(edited(edits))
                        status, stderr = run_until_exit(slave, run)
                        lines = stderr.splitlines()
                        self.assertEqual(status, 1, lines)
                        self.assertEqual(len(lines), 1, lines)
                        self.assertTrue(lines[0].startswith("servo-panel: layout_lumo.glade:"),
                                        lines)
                        self.assertIn(word, lines[0])
            finally:
                _stop(sim)
                sim.stdout.close()
            self.assertEqual(trace_requests(trace), [])

    def test_window1_shows_though_not_marked_visible(self):
        with tempfile.TemporaryDirectory() as run:
            with open(os.path.join(run, "layout_lumo.glade"), "w") as f:
                f.write(edited([(WINDOW1_VISIBLE, WINDOW1_VISIBLE.replace("True", "False"))]))
            # The panel counts as started once its buttons show on the screen.
            with Panel(layout_dir=run) as panel:
                panel.act(lambda: panel.click("Refresh telemetry"), 10)


if __name__ == "__main__":
    unittest.main()
