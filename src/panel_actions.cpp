// The thirteen actions behind the panel's buttons, and the table by which
// start-up connects them to the layout's signals.
#include "panel_actions.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>

#include "ControlTable.h"
#include "DevCommUsb.h"
#include "DxComm.h"
#include "Report.h"

GtkBuilder* builderG;

namespace {

// Both servos hang behind this gateway port.
const int gatewayPort = 1;

// CCW limit that, with a CW limit of 0, selects joint mode over the full range.
const int fullCcwLimit = 1023;

// One panel action: a fresh channel to the gateway and a client bound to it,
// with the addressed servos pinged. The channel is given back (settings
// restored, descriptor closed) when the action goes out of scope. When
// another program holds the line (open is false), the action sends nothing.
struct Action {
    std::unique_ptr<DevComm> channel;
    DxComm dx;
    bool open;

    explicit Action(std::initializer_list<int> servos) : Action(new DevCommUsb(), servos) {}

    Action(DevCommUsb* line, std::initializer_list<int> servos)
        : channel(line), dx(line), open(line->isOpen()) {
        if (!open)
            return;
        // Only the values read matter to the panel; ping results do not.
        for (int id : servos)
            dx.dxl_ping(gatewayPort, id);
    }

    int readWord(int id, int address) {
        return open ? dx.dxl_read_word(gatewayPort, id, address) : -1;
    }
    int readByte(int id, int address) {
        return open ? dx.dxl_read_byte(gatewayPort, id, address) : -1;
    }
    void writeWord(int id, int address, int value) {
        if (open)
            dx.dxl_write_word(gatewayPort, id, address, value);
    }

    // False when another program held the line: the action sent nothing.
    bool holdsLine() const { return open; }
};

GtkEntry* entryNamed(const char* id) { return GTK_ENTRY(gtk_builder_get_object(builderG, id)); }

void showNumber(const char* entryId, int value) {
    char text[30];
    snprintf(text, sizeof text, "%d", value);
    gtk_entry_set_text(entryNamed(entryId), text);
}

// The entry's label as the window shows it, in its servo's column.
std::string entryLabel(GtkEntry* entry, int servo) {
    std::string label;
    GList* labels = gtk_widget_list_mnemonic_labels(GTK_WIDGET(entry));
    for (GList* l = labels; l && label.empty(); l = l->next)
        if (GTK_IS_LABEL(l->data))
            label = gtk_label_get_text(GTK_LABEL(l->data));
    g_list_free(labels);
    if (label.empty()) {
        const char* id = gtk_buildable_get_name(GTK_BUILDABLE(entry));
        label = id ? id : "Entry";
    }
    return label + " of servo " + std::to_string(servo);
}

// As strtol reads it: leading blanks and a sign, up to the first non-digit;
// the gateway then takes the low 16 bits. Text without digits there holds no
// number, and an action must not send the 0 strtol gives for it.
std::optional<int> numberIn(GtkEntry* entry, int servo) {
    const char* text = gtk_entry_get_text(entry);
    char* end;
    long value = strtol(text, &end, 10);
    if (end == text) {
        report(Trouble::ENTRY, servo, "servo-panel: %s: no number in the entry",
               entryLabel(entry, servo).c_str());
        return std::nullopt;
    }
    return static_cast<int>(value);
}

// Entries the refreshes fill, servo 1's four then servo 2's, each in the
// order it is read; the entries the synchronised move reads.
const char* const telemetryEntries[] = {"entry1",  "entry2",  "entry3",  "entry4",
                                        "entry11", "entry12", "entry13", "entry14", nullptr};
const char* const settingsEntries[] = {"entry9",  "entry10", "entry17", "entry21",
                                       "entry18", "entry19", "entry20", "entry22", nullptr};
const char* const syncEntries[] = {"entry23", "entry24", nullptr};

void refreshTelemetry(Action& action, int id) {
    if (!action.open)  // the entries keep what they showed
        return;
    const char* const* entries = telemetryEntries + 4 * (id - 1);
    showNumber(entries[0], action.readWord(id, PRESENT_SPEED));
    showNumber(entries[1], action.readWord(id, PRESENT_POSITION));
    showNumber(entries[2], action.readByte(id, PRESENT_TEMPERATURE));
    showNumber(entries[3], action.readByte(id, PRESENT_VOLTAGE));
}

void refreshSettings(Action& action, int id) {
    if (!action.open)  // the entries keep what they showed
        return;
    const char* const* entries = settingsEntries + 4 * (id - 1);
    showNumber(entries[0], action.readWord(id, MOVING_SPEED));
    showNumber(entries[1], action.readWord(id, CW_ANGLE_LIMIT));
    showNumber(entries[2], action.readWord(id, CCW_ANGLE_LIMIT));
    showNumber(entries[3], action.readByte(id, TORQUE_ENABLE));
}

int clamp(int value, int low, int high) { return value < low ? low : value > high ? high : value; }

gboolean onHoldInterrupted(GtkWidget*, GdkEvent*, gpointer);
gboolean onWindowState(GtkWidget*, GdkEventWindowState* event, gpointer);

// Hold-to-turn: which servo turns, and what its press found there, so that
// however the hold ends the servo stops with its own limits and speed.
class HoldToTurn {
public:
    // Both angle limits 0 put the servo into wheel mode, turning at its
    // moving speed; what it had is read first.
    void press(int id, GtkWidget* button, GtkEntry* speedEntry) {
        std::optional<int> speed = numberIn(speedEntry, id);
        if (!speed)
            return;
        if (servo && servo != id) {
            stop();  // one servo turns at a time
            if (servo)
                return;
        }
        Action action{id};
        if (!action.holdsLine())
            return;
        if (servo != id) {
            // Only on the first press: a repeated one (a double click) would
            // read the wheel mode the first press set.
            found = {action.readWord(id, CW_ANGLE_LIMIT), action.readWord(id, CCW_ANGLE_LIMIT),
                     action.readWord(id, MOVING_SPEED)};
            servo = id;
            watch(button);
        }
        action.writeWord(id, MOVING_SPEED, *speed);
        action.writeWord(id, CCW_ANGLE_LIMIT, 0);
        action.writeWord(id, CW_ANGLE_LIMIT, 0);
    }

    void release(int id) {
        if (id == servo)
            stop();
    }

    // Joint mode again with the goal where the servo stands, clamped into
    // its limits, so it holds there; then its own speed and limits.
    void stop() {
        if (!servo)
            return;
        Action action{servo};
        if (!action.holdsLine())
            return;  // still turning: the next release or stop tries again
        Limits limits = limitsToRestore();
        int position = action.readWord(servo, PRESENT_POSITION);
        // A failed read goes out as it is (-1), out of any servo's range.
        action.writeWord(servo, GOAL_POSITION,
                         position == -1 ? -1 : clamp(position, limits.cw, limits.ccw));
        // With CW still 0 this ends wheel mode, so the speed written next no
        // longer turns the servo: it only paces the way to the goal.
        action.writeWord(servo, CCW_ANGLE_LIMIT, limits.ccw);
        if (found.movingSpeed != -1)
            action.writeWord(servo, MOVING_SPEED, found.movingSpeed);
        action.writeWord(servo, CW_ANGLE_LIMIT, limits.cw);
        unwatch();
        servo = 0;
    }

private:
    struct Settings {
        int cwLimit, ccwLimit, movingSpeed;  // -1 where the press could not read it
    };
    struct Limits {
        int cw, ccw;
    };

    // The limits the press found, when they are a joint-mode range. Wheel
    // mode found (both 0) would leave the servo turning at the speed given
    // back, and a failed read or a reversed pair is no range: joint mode over
    // the full range then, as before limits were read.
    Limits limitsToRestore() const {
        bool range = found.cwLimit >= 0 && found.cwLimit <= found.ccwLimit &&
                     found.ccwLimit > 0 && found.ccwLimit <= fullCcwLimit;
        return range ? Limits{found.cwLimit, found.ccwLimit} : Limits{0, fullCcwLimit};
    }

    // The release never comes when the window goes away or another grab
    // takes the pointer from the button: those stop the servo too.
    void watch(GtkWidget* button) {
        if (!button)
            return;
        watched[0] = {button, g_signal_connect(button, "grab-broken-event",
                                               G_CALLBACK(onHoldInterrupted), nullptr)};
        GtkWidget* window = gtk_widget_get_toplevel(button);
        if (!gtk_widget_is_toplevel(window))
            return;
        watched[1] = {window, g_signal_connect(window, "unmap-event",
                                               G_CALLBACK(onHoldInterrupted), nullptr)};
        watched[2] = {window, g_signal_connect(window, "window-state-event",
                                               G_CALLBACK(onWindowState), nullptr)};
    }

    void unwatch() {
        for (Watch& w : watched) {
            if (w.widget && g_signal_handler_is_connected(w.widget, w.handler))
                g_signal_handler_disconnect(w.widget, w.handler);
            w = Watch{};
        }
    }

    struct Watch {
        GtkWidget* widget = nullptr;
        gulong handler = 0;
    };

    int servo = 0;  // the one turning, 0 for none
    Settings found = {-1, -1, -1};
    Watch watched[3];
};

HoldToTurn holdToTurn;

gboolean onHoldInterrupted(GtkWidget*, GdkEvent*, gpointer) {
    holdToTurn.stop();
    return FALSE;
}

// Minimised without being unmapped, as some window managers do.
gboolean onWindowState(GtkWidget*, GdkEventWindowState* event, gpointer) {
    const int hidden = GDK_WINDOW_STATE_ICONIFIED | GDK_WINDOW_STATE_WITHDRAWN;
    if (event->changed_mask & event->new_window_state & hidden)
        holdToTurn.stop();
    return FALSE;
}

void writeFromEntry(int id, int address, GtkEntry* entry) {
    std::optional<int> value = numberIn(entry, id);
    if (!value)
        return;
    Action action{id};
    action.writeWord(id, address, *value);
}

void switchLed(int id, GtkToggleButton* toggle) {
    Action action{id};
    if (action.open)
        action.dx.dxl_write_byte(gatewayPort, id, LED,
                                 gtk_toggle_button_get_active(toggle) ? 1 : 0);
}

}  // namespace

void stopHoldToTurn() { holdToTurn.stop(); }

extern "C" {

G_MODULE_EXPORT void on_button1_clicked(GtkButton*, gpointer) {
    Action action{1, 2};
    refreshTelemetry(action, 1);
    refreshTelemetry(action, 2);
}

G_MODULE_EXPORT void on_button8_clicked(GtkButton*, gpointer) {
    Action action{1, 2};
    refreshSettings(action, 1);
    refreshSettings(action, 2);
}

G_MODULE_EXPORT gboolean on_button2_button_press_event(GtkWidget* widget, GdkEvent*,
                                                       gpointer entry) {
    holdToTurn.press(1, widget, GTK_ENTRY(entry));
    return TRUE;
}

G_MODULE_EXPORT gboolean on_button2_button_release_event(GtkWidget*, GdkEvent*, gpointer) {
    holdToTurn.release(1);
    return TRUE;
}

G_MODULE_EXPORT gboolean on_button3_button_press_event(GtkWidget* widget, GdkEvent*,
                                                       gpointer entry) {
    holdToTurn.press(2, widget, GTK_ENTRY(entry));
    return TRUE;
}

G_MODULE_EXPORT gboolean on_button3_button_release_event(GtkWidget*, GdkEvent*, gpointer) {
    holdToTurn.release(2);
    return TRUE;
}

G_MODULE_EXPORT void on_button4_clicked(GtkButton*, gpointer entry) {
    writeFromEntry(1, GOAL_POSITION, GTK_ENTRY(entry));
}

G_MODULE_EXPORT void on_button5_clicked(GtkButton*, gpointer entry) {
    writeFromEntry(2, GOAL_POSITION, GTK_ENTRY(entry));
}

G_MODULE_EXPORT void on_button6_clicked(GtkButton*, gpointer entry) {
    writeFromEntry(1, MOVING_SPEED, GTK_ENTRY(entry));
}

G_MODULE_EXPORT void on_button7_clicked(GtkButton*, gpointer entry) {
    writeFromEntry(2, MOVING_SPEED, GTK_ENTRY(entry));
}

G_MODULE_EXPORT void on_togglebutton1_toggled(GtkToggleButton* toggle, gpointer) {
    switchLed(1, toggle);
}

G_MODULE_EXPORT void on_togglebutton2_toggled(GtkToggleButton* toggle, gpointer) {
    switchLed(2, toggle);
}

// Both goals or none: half a synchronised move is no synchronised move.
G_MODULE_EXPORT void on_button9_clicked(GtkButton*, gpointer) {
    std::optional<int> goal1 = numberIn(entryNamed(syncEntries[0]), 1);
    std::optional<int> goal2 = numberIn(entryNamed(syncEntries[1]), 2);
    if (!goal1 || !goal2)
        return;
    Action action{1, 2};
    const int ids[] = {1, 2};
    const int goals[] = {*goal1, *goal2};
    if (action.open)
        action.dx.dxl_syncWrite_word(gatewayPort, 2, GOAL_POSITION, ids, goals);
}

}  // extern "C"

namespace {

// The handlers a layout may name. Adding one is one row.
const PanelHandler panelHandlers[] = {
    // handler, its signal, the widget it works on, entry as user data, entries it finds by id
#define HANDLER(name, signal, carrier, entryAsData, ids) \
    {#name, signal, G_CALLBACK(name), gtk_##carrier##_get_type, entryAsData, ids}
    HANDLER(on_button1_clicked, "clicked", button, false, telemetryEntries),
    HANDLER(on_button8_clicked, "clicked", button, false, settingsEntries),
    HANDLER(on_button2_button_press_event, "button-press-event", widget, true, nullptr),
    HANDLER(on_button2_button_release_event, "button-release-event", widget, false, nullptr),
    HANDLER(on_button3_button_press_event, "button-press-event", widget, true, nullptr),
    HANDLER(on_button3_button_release_event, "button-release-event", widget, false, nullptr),
    HANDLER(on_button4_clicked, "clicked", button, true, nullptr),
    HANDLER(on_button5_clicked, "clicked", button, true, nullptr),
    HANDLER(on_button6_clicked, "clicked", button, true, nullptr),
    HANDLER(on_button7_clicked, "clicked", button, true, nullptr),
    HANDLER(on_togglebutton1_toggled, "toggled", toggle_button, false, nullptr),
    HANDLER(on_togglebutton2_toggled, "toggled", toggle_button, false, nullptr),
    HANDLER(on_button9_clicked, "clicked", button, false, syncEntries),
#undef HANDLER
};

}  // namespace

const PanelHandler* findPanelHandler(const char* name) {
    for (const PanelHandler& handler : panelHandlers)
        if (strcmp(handler.name, name) == 0)
            return &handler;
    return nullptr;
}
