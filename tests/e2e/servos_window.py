"""The Servos window as the end-to-end tests drive it: open it from the main
window, scan, read its two tables cell by cell through the accessibility
tree, pick rows, type a value and answer its questions."""

import subprocess

from panel_driver import ACTION_DEADLINE, wait_for

STATUS = "Servos status"
SERVOS = "Servos found"
TABLE = "Control table"
# The control table's columns, as the window shows them.
ADDRESS, NAME, AREA, ACCESS, VALUE, MEANING = range(6)


def open_window(panel):
    panel.click("Servos")
    wait_for(lambda: showing(panel, "Scan"), ACTION_DEADLINE, "the Servos window")


def raise_window(panel, title):
    """Puts the panel's window of that title ("Servos", "Servo panel") above
    the other, as a click on it would where a window manager runs."""
    found = subprocess.run(["xdotool", "search", "--all", "--pid", str(panel.panel.pid),
                            "--name", f"^{title}$"], check=True, capture_output=True,
                           text=True).stdout.split()
    for window in found:
        panel.desktop.xdotool("windowraise", window)


def progress(panel):
    """How far the scan has got, 0 to 1."""
    atspi = panel.desktop.atspi
    bar = atspi.findDescendant(panel.app, lambda a: a is not None and a.name == "Scan progress"
                               and a.getRole() == atspi.ROLE_PROGRESS_BAR)
    return bar.queryValue().currentValue


def showing(panel, name):
    found = panel._find(panel.app, name)
    return found is not None and found.getState().contains(panel.desktop.atspi.STATE_SHOWING)


def status(panel):
    return panel.text(STATUS)


def wait_status(panel, predicate, what, deadline=ACTION_DEADLINE):
    try:
        return wait_for(lambda: predicate(status(panel)) and status(panel), deadline, what)
    except AssertionError:
        raise AssertionError(f"the Servos status says {status(panel)!r}, not {what}") from None


def scan(panel, deadline=30):
    """Presses Scan and waits for its last words; returns them."""
    panel.click("Scan")
    return wait_status(panel, lambda s: s and not s.startswith("Scanning"), "the scan's end",
                       deadline)


def _table(panel, name):
    atspi = panel.desktop.atspi
    found = atspi.findDescendant(
        panel.app, lambda a: a is not None and a.name == name and a.getRole() == atspi.ROLE_TABLE)
    if found is None:
        raise AssertionError(f"no table {name!r}")
    return found.queryTable()


def rows(panel, name):
    """Every row of the table, as the texts of its cells."""
    table = _table(panel, name)
    return [[table.getAccessibleAt(r, c).name for c in range(table.nColumns)]
            for r in range(table.nRows)]


def row_of(panel, name, first_cell):
    for index, cells in enumerate(rows(panel, name)):
        if cells[0] == first_cell:
            return index, cells
    raise AssertionError(f"no row {first_cell!r} in {name}: {rows(panel, name)}")


def pick(panel, name, first_cell):
    """Picks the row whose first cell says first_cell: a click on it, once the
    view has scrolled it into sight as the keyboard's focus would."""
    index, _ = row_of(panel, name, first_cell)
    atspi = panel.desktop.atspi
    cell = _table(panel, name).getAccessibleAt(index, 1)
    cell.queryComponent().grabFocus()
    box = wait_for(lambda: _on_screen(cell, atspi), ACTION_DEADLINE, f"row {first_cell} in sight")
    panel.desktop.xdotool("mousemove", box.x + box.width // 2, box.y + box.height // 2,
                          "click", "1")
    wait_for(lambda: _table(panel, name).isRowSelected(index), ACTION_DEADLINE,
             f"row {first_cell} picked")


def _on_screen(cell, atspi):
    box = cell.queryComponent().getExtents(atspi.DESKTOP_COORDS)
    return box if box.width > 0 and box.y >= 0 else None


def register(panel, address):
    """The control table's row of the register at address."""
    return row_of(panel, TABLE, str(address))[1]


def sensitive(panel, name):
    return panel.widget(name).getState().contains(panel.desktop.atspi.STATE_SENSITIVE)


def question(panel):
    """The question the window asks, once it shows: (primary, secondary text)."""
    return panel.dialog()


def answer(panel, button):
    """Answers the question with its button of that name ("Write", "Cancel")."""
    atspi = panel.desktop.atspi
    found = atspi.findDescendant(panel._dialog, lambda a: a is not None and a.name == button
                                 and a.getRole() == atspi.ROLE_PUSH_BUTTON)
    if found is None:
        raise AssertionError(f"no button {button!r} in the question")
    box = found.queryComponent().getExtents(atspi.DESKTOP_COORDS)
    panel.desktop.xdotool("mousemove", box.x + box.width // 2, box.y + box.height // 2,
                          "click", "1")
    wait_for(lambda: not _question_open(panel), ACTION_DEADLINE, "the question to close")


def _question_open(panel):
    atspi = panel.desktop.atspi
    return any(w is not None and w.getRole() in (atspi.ROLE_ALERT, atspi.ROLE_DIALOG)
               and w.getState().contains(atspi.STATE_SHOWING) for w in panel.app)
