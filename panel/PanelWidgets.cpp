// The panel's widgets and where its handlers connect, from the servo
// columns and the windows' rows.
#include "PanelWidgets.h"

#include <cstring>
#include <initializer_list>

#include "ServoColumns.h"

const char statusLineId[] = "statusline";
const char lineInfoId[] = "lineinfo";

const PanelWidget liveViewWidgets[] = {
    {"liverate", "GtkSpinButton"},
    {"plot", "GtkDrawingArea"},
    {nullptr, nullptr},
};

const PanelWidget servosWindowWidgets[] = {
    {"servoswindow", "GtkWindow"},
    {"scanbutton", "GtkButton"},
    {"scancancel", "GtkButton"},
    {"scanprogress", "GtkProgressBar"},
    {"servolist", "GtkTreeView"},
    {"tableheading", "GtkLabel"},
    {"tablerefresh", "GtkButton"},
    {"resetbutton", "GtkButton"},
    {"familynote", "GtkLabel"},
    {"controltable", "GtkTreeView"},
    {"registername", "GtkLabel"},
    {"registervalue", "GtkEntry"},
    {"registerrange", "GtkLabel"},
    {"registerwrite", "GtkButton"},
    {"servosstatus", "GtkLabel"},
    {nullptr, nullptr},
};

namespace {

// The handlers that work on the whole window rather than on one servo:
// widget, its class, signal, handler.
struct WindowHandler {
    const char* widget;
    const char* className;
    const char* signal;
    const char* handler;
};

// Each row serves twice: panelWidgets takes its id and class, panelConnections its id, signal and
// handler. The names are written out in full here and do not pass through handlerOf. The two tree
// selections stand among the widgets under ids of their own.
const WindowHandler windowHandlers[] = {
    {"button1", "GtkButton", "clicked", "on_button1_clicked"},
    {"button8", "GtkButton", "clicked", "on_button8_clicked"},
    {"button9", "GtkButton", "clicked", "on_button9_clicked"},
    // The live view.
    {"livetoggle", "GtkToggleButton", "toggled", "on_livetoggle_toggled"},
    {"plot", "GtkDrawingArea", "draw", "on_plot_draw"},
    {"plotquantity", "GtkComboBoxText", "changed", "on_plotquantity_changed"},
    {"savecsv", "GtkButton", "clicked", "on_savecsv_clicked"},
    // The Servos window.
    {"inspectbutton", "GtkButton", "clicked", "on_inspectbutton_clicked"},
    {"servoswindow", "GtkWindow", "delete-event", "on_servoswindow_delete_event"},
    {"scanbutton", "GtkButton", "clicked", "on_scanbutton_clicked"},
    {"scancancel", "GtkButton", "clicked", "on_scancancel_clicked"},
    {"servolist-selection", "GtkTreeSelection", "changed", "on_servolist_selection_changed"},
    {"controltable-selection", "GtkTreeSelection", "changed",
     "on_controltable_selection_changed"},
    {"tablerefresh", "GtkButton", "clicked", "on_tablerefresh_clicked"},
    {"registerwrite", "GtkButton", "clicked", "on_registerwrite_clicked"},
    {"resetbutton", "GtkButton", "clicked", "on_resetbutton_clicked"},
};

// A column's handler, by the convention its name follows: on_, the
// widget's id, the signal with '_' for '-'.
std::string handlerOf(const char* widget, const char* signal) {
    std::string name = std::string("on_") + widget + "_" + signal;
    // Starts behind "on_" and the widget's id, so a '-' within the id would stay. For a widget
    // "button1" and "button-press-event" the loop begins at index 10 and gives
    // "on_button1_button_press_event".
    for (size_t i = 3 + strlen(widget); i < name.size(); ++i)
        if (name[i] == '-')
            name[i] = '_';
    return name;
}

void addColumnConnections(std::vector<PanelConnection>& rows, const ServoColumn& c) {
    // Mouse and keyboard both count as holding the button. A press needs the turn entry for its
    // handler; a release below gets no entry. With the three rows after them, a column makes seven
    // connections.
    for (const char* signal : {"button-press-event", "key-press-event"})
        rows.push_back({c.holdButton, signal, handlerOf(c.holdButton, signal), c.turnEntry});
    for (const char* signal : {"button-release-event", "key-release-event"})
        rows.push_back({c.holdButton, signal, handlerOf(c.holdButton, signal), nullptr});
    rows.push_back({c.goalButton, "clicked", handlerOf(c.goalButton, "clicked"), c.goalEntry});
    rows.push_back({c.speedButton, "clicked", handlerOf(c.speedButton, "clicked"), c.speedEntry});
    rows.push_back({c.ledToggle, "toggled", handlerOf(c.ledToggle, "toggled"), nullptr});
}

void addColumnWidgets(std::vector<PanelWidget>& rows, const ServoColumn& c) {
    // Both groups are read as exactly four ids, with no end marker, here and in unitLabels; a
    // group of another length needs both loops changed.
    for (const char* const* group : {c.telemetry, c.settings})
        for (int i = 0; i < 4; ++i)
            rows.push_back({group[i], "GtkEntry"});
    for (const char* entry : {c.syncGoal, c.turnEntry, c.goalEntry, c.speedEntry})
        rows.push_back({entry, "GtkEntry"});
    for (const char* button : {c.holdButton, c.goalButton, c.speedButton})
        rows.push_back({button, "GtkButton"});
    // Listed apart from the plain buttons because its class must match exactly.
    rows.push_back({c.ledToggle, "GtkToggleButton"});
    rows.push_back({c.alarms, "GtkLabel"});
}

// The labels beside the refreshes' entries that say what a reading means:
// "unit_" and the entry's id.
const std::vector<std::string>& unitLabels() {
    // Built once and never changed afterwards: panelWidgets keeps pointers into these strings, so
    // they must neither move nor go before its rows do.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> all;
        for (const ServoColumn& c : servoColumns)
            for (const char* const* group : {c.telemetry, c.settings})
                for (int i = 0; i < 4; ++i)
                    all.push_back(std::string("unit_") + group[i]);
        return all;
    }();
    return names;
}

}  // namespace

const std::vector<PanelWidget>& panelWidgets() {
    // Built at the first call and then shared, so pointers to its rows stay good while the program
    // runs.
    static const std::vector<PanelWidget> rows = [] {
        std::vector<PanelWidget> all = {
            {"window1", "GtkWindow"}, {statusLineId, "GtkLabel"}, {lineInfoId, "GtkLabel"}};
        for (const ServoColumn& column : servoColumns)
            addColumnWidgets(all, column);
        // Safe to keep c_str() here, since the list is complete before the first pointer is taken
        // and is static. A temporary string would leave the row's id dangling.
        for (const std::string& label : unitLabels())
            all.push_back({label.c_str(), "GtkLabel"});
        // An id may come up twice: "plot" is in these rows and again in liveViewWidgets. Such rows
        // must agree on the class, as panelWidgetClass answers with the first it meets.
        for (const WindowHandler& h : windowHandlers)
            all.push_back({h.widget, h.className});
        // Both arrays end with a null id, which stops the inner loop; without it the loop would
        // run past the array.
        for (const PanelWidget* groups : {liveViewWidgets, servosWindowWidgets})
            for (const PanelWidget* w = groups; w->id; ++w)
                all.push_back(*w);
        return all;
    }();
    return rows;
}

const char* panelWidgetClass(const char* id) {
    // Compares the characters, not the pointers, so id may come from any buffer but must not be
    // null.
    for (const PanelWidget& w : panelWidgets())
        if (strcmp(w.id, id) == 0)
            return w.className;
    return nullptr;
}

const std::vector<PanelConnection>& panelConnections() {
    static const std::vector<PanelConnection> rows = [] {
        std::vector<PanelConnection> all;
        for (const ServoColumn& column : servoColumns)
            addColumnConnections(all, column);
        // These handlers get no entry as their data, unlike a column's press, goal and speed
        // handlers.
        for (const WindowHandler& h : windowHandlers)
            all.push_back({h.widget, h.signal, h.handler, nullptr});
        return all;
    }();
    return rows;
}

const PanelConnection* panelConnection(const char* handler) {
    // The std::string on the left makes this a comparison of text; handler must not be null. The
    // result points into the static list, so the caller must not free it.
    for (const PanelConnection& c : panelConnections())
        if (c.handler == handler)
            return &c;
    return nullptr;
}
