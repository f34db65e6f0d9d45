"""Checks the panel layout as data: the ids the handlers look up, the signal
connections GtkBuilder makes, labels and accessible names, the labels the
panel reports on (the line's among them), the live view's widgets and rate,
where the focus starts, and the Servos window beside the main one.

Usage: check_layout.py LAYOUT_FILE. Prints one line per fault, exits 1 if any.
"""
import sys
import xml.etree.ElementTree as ET

DISPLAYS = {  # read-only entries: id -> accessible name
    "entry1": "Servo 1 present speed", "entry11": "Servo 2 present speed",
    "entry2": "Servo 1 present position", "entry12": "Servo 2 present position",
    "entry3": "Servo 1 present temperature", "entry13": "Servo 2 present temperature",
    "entry4": "Servo 1 present voltage", "entry14": "Servo 2 present voltage",
    "entry9": "Servo 1 moving speed", "entry18": "Servo 2 moving speed",
    "entry10": "Servo 1 CW angle limit", "entry19": "Servo 2 CW angle limit",
    "entry17": "Servo 1 CCW angle limit", "entry20": "Servo 2 CCW angle limit",
    "entry21": "Servo 1 torque enable", "entry22": "Servo 2 torque enable",
}
INPUTS = {
    "entry5": "Servo 1 goal position", "entry15": "Servo 2 goal position",
    "entry6": "Servo 1 new moving speed", "entry16": "Servo 2 new moving speed",
    "entry7": "Servo 1 turning speed", "entry27": "Servo 2 turning speed",
    "entry23": "Servo 1 synchronised goal position",
    "entry24": "Servo 2 synchronised goal position",
}
BUTTONS = {  # id -> (class, accessible name)
    "button1": ("GtkButton", "Refresh telemetry"),
    "button8": ("GtkButton", "Refresh settings"),
    "button2": ("GtkButton", "Servo 1 hold to turn"),
    "button3": ("GtkButton", "Servo 2 hold to turn"),
    "button4": ("GtkButton", "Servo 1 move to goal"),
    "button5": ("GtkButton", "Servo 2 move to goal"),
    "button6": ("GtkButton", "Servo 1 set moving speed"),
    "button7": ("GtkButton", "Servo 2 set moving speed"),
    "togglebutton1": ("GtkToggleButton", "Servo 1 LED"),
    "togglebutton2": ("GtkToggleButton", "Servo 2 LED"),
    "button9": ("GtkButton", "Synchronised move"),
    "livetoggle": ("GtkToggleButton", "Live telemetry"),
    "savecsv": ("GtkButton", "Save samples"),
    "inspectbutton": ("GtkButton", "Servos"),
}
# The Servos window's widgets: id -> (class, accessible name).
SERVOS_WIDGETS = {
    "scanbutton": ("GtkButton", "Scan"),
    "scancancel": ("GtkButton", "Stop scan"),
    "scanprogress": ("GtkProgressBar", "Scan progress"),
    "servolist": ("GtkTreeView", "Servos found"),
    "tablerefresh": ("GtkButton", "Refresh control table"),
    "resetbutton": ("GtkButton", "Factory reset"),
    "controltable": ("GtkTreeView", "Control table"),
    "registervalue": ("GtkEntry", "Register value"),
    "registerwrite": ("GtkButton", "Write register"),
}
# The live view's other widgets: id -> (class, accessible name).
LIVE_WIDGETS = {
    "liverate": ("GtkSpinButton", "Live refreshes a second"),
    "plot": ("GtkDrawingArea", "Live plot"),
    "plotquantity": ("GtkComboBoxText", "Plot quantity"),
}
# The rate the user picks: its range and where it starts.
LIVE_RATE = {"lower": 1.0, "upper": 30.0, "value": 10.0}
# (widget, signal, handler); the panel gives a handler its entry itself, so
# no connection names an object.
SIGNALS = [
    ("button1", "clicked", "on_button1_clicked"),
    ("button8", "clicked", "on_button8_clicked"),
    ("button2", "button-press-event", "on_button2_button_press_event"),
    ("button2", "button-release-event", "on_button2_button_release_event"),
    ("button3", "button-press-event", "on_button3_button_press_event"),
    ("button3", "button-release-event", "on_button3_button_release_event"),
    ("button2", "key-press-event", "on_button2_key_press_event"),
    ("button2", "key-release-event", "on_button2_key_release_event"),
    ("button3", "key-press-event", "on_button3_key_press_event"),
    ("button3", "key-release-event", "on_button3_key_release_event"),
    ("button4", "clicked", "on_button4_clicked"),
    ("button5", "clicked", "on_button5_clicked"),
    ("button6", "clicked", "on_button6_clicked"),
    ("button7", "clicked", "on_button7_clicked"),
    ("togglebutton1", "toggled", "on_togglebutton1_toggled"),
    ("togglebutton2", "toggled", "on_togglebutton2_toggled"),
    ("button9", "clicked", "on_button9_clicked"),
    ("livetoggle", "toggled", "on_livetoggle_toggled"),
    ("plot", "draw", "on_plot_draw"),
    ("plotquantity", "changed", "on_plotquantity_changed"),
    ("savecsv", "clicked", "on_savecsv_clicked"),
    ("inspectbutton", "clicked", "on_inspectbutton_clicked"),
    ("servoswindow", "delete-event", "on_servoswindow_delete_event"),
    ("scanbutton", "clicked", "on_scanbutton_clicked"),
    ("scancancel", "clicked", "on_scancancel_clicked"),
    ("servolist-selection", "changed", "on_servolist_selection_changed"),
    ("controltable-selection", "changed", "on_controltable_selection_changed"),
    ("tablerefresh", "clicked", "on_tablerefresh_clicked"),
    ("registerwrite", "clicked", "on_registerwrite_clicked"),
    ("resetbutton", "clicked", "on_resetbutton_clicked"),
]
SIGNALS_SET = set(SIGNALS)
# Labels the panel reports on: id -> (style class, accessible role or None,
# accessible description by which tests find it).
REPORT_LABELS = {
    "statusline": ("statusline", "statusbar", "Status"),
    "alarms1": ("servo-alarm", None, "Servo 1 alarms"),
    "alarms2": ("servo-alarm", None, "Servo 2 alarms"),
    "servosstatus": ("statusline", "statusbar", "Servos status"),
    "lineinfo": ("lineinfo", None, "Line"),
}
# Objects that are not widgets, so have no visibility of their own.
NOT_WIDGETS = {"AtkObject", "GtkSizeGroup", "GtkTreeSelection"}


def props(obj):
    return {p.get("name").replace("-", "_"): (p.text or "") for p in obj.findall("property")}


def is_true(text):
    return text.strip().lower() in ("true", "yes", "1", "t", "y")


def accessible(obj, what):
    for child in obj.findall("child"):
        if child.get("internal-child") == "accessible":
            atk = child.find("object")
            if atk is not None:
                return props(atk).get("AtkObject::" + what)
    return None


def accessible_name(obj):
    return accessible(obj, "accessible_name")


def style_classes(obj):
    return {c.get("name") for c in obj.findall("style/class")}


class Checker:
    def __init__(self, root):
        self.faults = []
        self.root = root
        self.objects = {o.get("id"): o for o in root.iter("object") if o.get("id")}

    def fault(self, text):
        self.faults.append(text)

    def expect_object(self, oid, cls):
        obj = self.objects.get(oid)
        if obj is None:
            self.fault(f"{oid}: missing")
        elif obj.get("class") != cls:
            self.fault(f"{oid}: is a {obj.get('class')}, expected {cls}")
        return obj

    def check_window(self):
        window = self.expect_object("window1", "GtkWindow")
        if window is None:
            return
        p = props(window)
        if p.get("title") != "Servo panel":
            self.fault(f"window1: title {p.get('title')!r}")
        # Nothing in the program shows a widget, so all of them are marked visible.
        for obj in window.iter("object"):
            if obj.get("class") in NOT_WIDGETS:
                continue
            if not is_true(props(obj).get("visible", "False")):
                self.fault(f"{obj.get('id') or obj.get('class')}: not visible")

    def check_servos_window(self):
        """A second toplevel, hidden until opened, kept above the main window
        but not modal; everything in it is shown with it."""
        window = self.expect_object("servoswindow", "GtkWindow")
        if window is None:
            return
        p = props(window)
        if p.get("title") != "Servos":
            self.fault(f"servoswindow: title {p.get('title')!r}")
        if is_true(p.get("visible", "False")):
            self.fault("servoswindow: visible before it is opened")
        if is_true(p.get("modal", "False")):
            self.fault("servoswindow: modal, and the main window must keep working")
        if p.get("transient_for") != "window1":
            self.fault("servoswindow: not transient for window1")
        for obj in window.iter("object"):
            if obj is window or obj.get("class") in NOT_WIDGETS:
                continue
            if not is_true(props(obj).get("visible", "False")):
                self.fault(f"{obj.get('id') or obj.get('class')}: not visible")
        for wid, (cls, _) in SERVOS_WIDGETS.items():
            obj = self.objects.get(wid)
            if obj is None or obj not in window.iter("object"):
                self.fault(f"{wid}: not in servoswindow")
            self.expect_object(wid, cls)
        if "registervalue" not in {props(o).get("mnemonic_widget") for o in self.root.iter("object")}:
            self.fault("registervalue: no label has it as mnemonic_widget")

    def check_entries(self):
        for table, editable in ((DISPLAYS, False), (INPUTS, True)):
            for eid in table:
                obj = self.expect_object(eid, "GtkEntry")
                if obj is None:
                    continue
                if is_true(props(obj).get("editable", "True")) != editable:
                    self.fault(f"{eid}: editable should be {editable}")
        labelled = {props(o).get("mnemonic_widget") for o in self.root.iter("object")
                    if o.get("class") == "GtkLabel"}
        for eid in list(DISPLAYS) + list(INPUTS):
            if eid not in labelled:
                self.fault(f"{eid}: no label has it as mnemonic_widget")

    def check_buttons(self):
        for bid, (cls, _) in BUTTONS.items():
            self.expect_object(bid, cls)

    def check_live_view(self):
        for wid, (cls, _) in LIVE_WIDGETS.items():
            self.expect_object(wid, cls)
        rate = self.objects.get("liverate")
        adjustment = self.objects.get(props(rate).get("adjustment")) if rate is not None else None
        if adjustment is None:
            self.fault("liverate: no adjustment")
            return
        found = {k: float(v) for k, v in props(adjustment).items() if k in LIVE_RATE}
        if found != LIVE_RATE:
            self.fault(f"liverate: range and start {found}, expected {LIVE_RATE}")
        if "liverate" not in {props(o).get("mnemonic_widget") for o in self.root.iter("object")}:
            self.fault("liverate: no label has it as mnemonic_widget")

    def check_signals(self):
        seen = set()
        for oid, obj in self.objects.items():
            for s in obj.findall("signal"):
                key = (oid, s.get("name").replace("_", "-"), s.get("handler"))
                if key not in SIGNALS_SET:
                    self.fault(f"{oid}: unexpected connection {key[1]} -> {key[2]}")
                    continue
                seen.add(key)
                if s.get("object") is not None:
                    self.fault(f"{oid}: {key[2]} names object {s.get('object')}")
        for key in SIGNALS_SET - seen:
            self.fault(f"{key[0]}: missing connection {key[1]} -> {key[2]}")

    def check_accessible_names(self):
        wanted = dict(DISPLAYS, **INPUTS, **{b: n for b, (_, n) in BUTTONS.items()},
                      **{w: n for w, (_, n) in LIVE_WIDGETS.items()},
                      **{w: n for w, (_, n) in SERVOS_WIDGETS.items()})
        names = {}
        for oid, obj in self.objects.items():
            name = accessible_name(obj)
            if name is not None:
                names.setdefault(name, []).append(oid)
        for name, owners in names.items():
            if len(owners) > 1:
                self.fault(f"accessible name {name!r} used by {', '.join(sorted(owners))}")
        for oid, name in wanted.items():
            if oid in self.objects and accessible_name(self.objects[oid]) != name:
                self.fault(f"{oid}: accessible name {accessible_name(self.objects[oid])!r}, "
                           f"expected {name!r}")


    def check_report_labels(self):
        for lid, (cls, role, description) in REPORT_LABELS.items():
            obj = self.expect_object(lid, "GtkLabel")
            if obj is None:
                continue
            if cls not in style_classes(obj):
                self.fault(f"{lid}: no style class {cls}")
            if role and accessible(obj, "accessible_role") != role:
                self.fault(f"{lid}: accessible role {accessible(obj, 'accessible_role')!r}, "
                           f"expected {role!r}")
            if accessible(obj, "accessible_description") != description:
                self.fault(f"{lid}: accessible description should be {description!r}")

    def check_first_focus(self):
        focused = [oid for oid, obj in self.objects.items()
                   if is_true(props(obj).get("has_focus", "False"))]
        if len(focused) != 1 or focused[0] not in INPUTS:
            self.fault(f"the first focus should be on one command entry, not on {focused}")


def main(argv):
    if len(argv) != 2:
        print("usage: check_layout.py LAYOUT_FILE", file=sys.stderr)
        return 2
    checker = Checker(ET.parse(argv[1]).getroot())
    checker.check_window()
    checker.check_servos_window()
    checker.check_entries()
    checker.check_buttons()
    checker.check_live_view()
    checker.check_signals()
    checker.check_accessible_names()
    checker.check_report_labels()
    checker.check_first_focus()
    for f in checker.faults:
        print(f"{argv[1]}: {f}")
    return 1 if checker.faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
