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
#include "LiveView.h"
#include "PanelFeedback.h"
#include "PanelText.h"
#include "Report.h"

GtkBuilder* builderG;

namespace {

// CCW limit that, with a CW limit of 0, selects joint mode over the full range.
const int fullCcwLimit = 1023;

// One panel action: a fresh channel to the gateway and a client bound to it,
// with the addressed servos pinged. The channel is given back (settings
// restored, descriptor closed) when the action goes out of scope. When
// another program holds the line (open is false), the action sends nothing.
// Every request is announced to the action's feedback first, so the status
// line can tell how many there were and which of them failed.
struct Action {
    ActionFeedback& feedback;
    std::unique_ptr<DevComm> channel;
    DxComm dx;
    bool open;

    Action(ActionFeedback& told, std::initializer_list<int> servos)
        : Action(told, new DevCommUsb(), servos) {}

    Action(ActionFeedback& told, DevCommUsb* line, std::initializer_list<int> servos)
        : feedback(told), channel(line), dx(line), open(line->isOpen()) {
        if (!open)
            return;
        // Only the values read matter to the panel; ping results do not.
        for (int id : servos)
            ping(id);
    }

    void ping(int id) {
        feedback.request(id);
        dx.dxl_ping(GATEWAY_PORT, id);
    }
    int readWord(int id, int address) {
        if (!open)
            return -1;
        feedback.request(id);
        return dx.dxl_read_word(GATEWAY_PORT, id, address);
    }
    int readByte(int id, int address) {
        if (!open)
            return -1;
        feedback.request(id);
        return dx.dxl_read_byte(GATEWAY_PORT, id, address);
    }
    // True unless the write is known to have failed (see ActionLog).
    bool writeWord(int id, int address, int value) {
        if (!open)
            return false;
        feedback.request(id);
        dx.dxl_write_word(GATEWAY_PORT, id, address, value);
        return !feedback.lastRequestFailed();
    }
    bool writeByte(int id, int address, int value) {
        if (!open)
            return false;
        feedback.request(id);
        dx.dxl_write_byte(GATEWAY_PORT, id, address, value);
        return !feedback.lastRequestFailed();
    }
    void syncWriteWords(int address, const int* ids, const int* values, int count) {
        if (!open)
            return;
        feedback.request(0);
        dx.dxl_syncWrite_word(GATEWAY_PORT, count, address, ids, values);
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

// The unit label beside an entry ("unit_" and its id) says what the number
// means, e.g. "CW 50 (5.6 rpm)"; after a failed read (worded as "") it has
// its unit back. A layout without the label loses only that.
void showMeaning(const char* entryId, const std::string& meaning) {
    GObject* object = gtk_builder_get_object(builderG, (std::string("unit_") + entryId).c_str());
    if (!GTK_IS_LABEL(object))
        return;
    GtkLabel* label = GTK_LABEL(object);
    const char unitKey[] = "servo-panel-unit";
    if (!g_object_get_data(object, unitKey))
        g_object_set_data_full(object, unitKey, g_strdup(gtk_label_get_text(label)), g_free);
    const char* unit = static_cast<const char*>(g_object_get_data(object, unitKey));
    gtk_label_set_text(label, meaning.empty() ? unit : meaning.c_str());
}

// A number as the status line tells it was sent: its low 16 bits travel.
std::string sentNumber(int value) {
    const int sent = value & 0xFFFF;
    if (sent == value)
        return std::to_string(value);
    return std::to_string(value) + " (sent as " + std::to_string(sent) + ", its low 16 bits)";
}

std::string servoName(int id) { return "servo " + std::to_string(id); }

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

// Fills values with the four readings, in the entries' order.
void refreshTelemetry(Action& action, int id, int* values) {
    if (!action.open)  // the entries keep what they showed
        return;
    const char* const* entries = telemetryEntries + 4 * (id - 1);
    const int speed = values[0] = action.readWord(id, ax::PRESENT_SPEED);
    showNumber(entries[0], speed);
    showMeaning(entries[0], speedText(speed));
    const int position = values[1] = action.readWord(id, ax::PRESENT_POSITION);
    showNumber(entries[1], position);
    showMeaning(entries[1], positionText(position));
    showNumber(entries[2], values[2] = action.readByte(id, ax::PRESENT_TEMPERATURE));
    const int voltage = values[3] = action.readByte(id, ax::PRESENT_VOLTAGE);
    showNumber(entries[3], voltage);
    showMeaning(entries[3], voltageText(voltage));
}

void refreshSettings(Action& action, int id) {
    if (!action.open)  // the entries keep what they showed
        return;
    const char* const* entries = settingsEntries + 4 * (id - 1);
    const int speed = action.readWord(id, ax::MOVING_SPEED);
    showNumber(entries[0], speed);
    const int cw = action.readWord(id, ax::CW_ANGLE_LIMIT);
    showNumber(entries[1], cw);
    showMeaning(entries[1], positionText(cw));
    const int ccw = action.readWord(id, ax::CCW_ANGLE_LIMIT);
    showNumber(entries[2], ccw);
    showMeaning(entries[2], positionText(ccw));
    showNumber(entries[3], action.readByte(id, ax::TORQUE_ENABLE));
    // What the speed means depends on the mode the limits select.
    showMeaning(entries[0], movingSpeedText(speed, cw == 0 && ccw == 0));
}

int clamp(int value, int low, int high) { return value < low ? low : value > high ? high : value; }

gboolean onHoldInterrupted(GtkWidget*, GdkEvent*, gpointer);
gboolean onWindowState(GtkWidget*, GdkEventWindowState* event, gpointer);

// How a hold began: the key's release goes wherever the focus is, so a hold
// by key also ends when the button loses the focus.
enum class HeldBy { POINTER, KEY };

// Hold-to-turn: which servo turns, and what its press found there, so that
// however the hold ends the servo stops with its own limits and speed.
class HoldToTurn {
public:
    // Both angle limits 0 put the servo into wheel mode, turning at its
    // moving speed; what it had is read first.
    void press(int id, GtkWidget* button, GtkEntry* speedEntry, HeldBy by) {
        ActionFeedback feedback;
        std::optional<int> speed = numberIn(speedEntry, id);
        if (!speed)
            return;
        if (servo && servo != id) {
            stop();  // one servo turns at a time
            if (servo)
                return;
        }
        Action action{feedback, {id}};
        if (!action.holdsLine())
            return;
        if (servo != id) {
            // Only on the first press: a repeated one (a double click) would
            // read the wheel mode the first press set.
            found = {action.readWord(id, ax::CW_ANGLE_LIMIT), action.readWord(id, ax::CCW_ANGLE_LIMIT),
                     action.readWord(id, ax::MOVING_SPEED)};
            servo = id;
            watch(button, by);
        }
        action.writeWord(id, ax::MOVING_SPEED, *speed);
        action.writeWord(id, ax::CCW_ANGLE_LIMIT, 0);
        action.writeWord(id, ax::CW_ANGLE_LIMIT, 0);
        feedback.succeeded("Servo " + std::to_string(id) + " turns at " + speedText(*speed & 0xFFFF) +
                           " until you let go.");
    }

    void release(int id) {
        if (id == servo)
            stop();
    }

    void pressKey(int id, GtkWidget* button, GtkEntry* speedEntry) {
        if (keyDown)
            return;
        keyDown = true;
        press(id, button, speedEntry, HeldBy::KEY);
    }

    void releaseKey(int id) {
        keyDown = false;
        release(id);
    }

    // Joint mode again with the goal where the servo stands, clamped into
    // its limits, so it holds there; then its own speed and limits.
    void stop() {
        // A stop that finds the line lost ends the panel, which stops first.
        if (!servo || stopping)
            return;
        stopping = true;
        ActionFeedback feedback;
        Action action{feedback, {servo}};
        if (!action.holdsLine()) {
            stopping = false;
            return;  // still turning: the next release or stop tries again
        }
        Limits limits = limitsToRestore();
        int position = action.readWord(servo, ax::PRESENT_POSITION);
        // A failed read goes out as it is (-1), out of any servo's range.
        const int goal = position == -1 ? -1 : clamp(position, limits.cw, limits.ccw);
        action.writeWord(servo, ax::GOAL_POSITION, goal);
        // With CW still 0 this ends wheel mode, so the speed written next no
        // longer turns the servo: it only paces the way to the goal.
        action.writeWord(servo, ax::CCW_ANGLE_LIMIT, limits.ccw);
        if (found.movingSpeed != -1)
            action.writeWord(servo, ax::MOVING_SPEED, found.movingSpeed);
        action.writeWord(servo, ax::CW_ANGLE_LIMIT, limits.cw);
        feedback.succeeded("Servo " + std::to_string(servo) + " stopped at position " +
                           std::to_string(goal) + ".");
        unwatch();
        servo = 0;
        keyDown = false;  // its release may go to another widget now
        stopping = false;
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
    void watch(GtkWidget* button, HeldBy by) {
        if (!button)
            return;
        watched[0] = {button, g_signal_connect(button, "grab-broken-event",
                                               G_CALLBACK(onHoldInterrupted), nullptr)};
        if (by == HeldBy::KEY)
            watched[3] = {button, g_signal_connect(button, "focus-out-event",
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
    bool stopping = false;
    bool keyDown = false;  // Space is held on a hold-to-turn button
    Settings found = {-1, -1, -1};
    Watch watched[4];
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

// Space held on a hold-to-turn button turns the servo as a held pointer
// button does. The key repeats while held; only its first press counts.
gboolean holdKey(int id, GtkWidget* button, GdkEvent* event, GtkEntry* speedEntry) {
    const guint key = event->key.keyval;
    if (key != GDK_KEY_space && key != GDK_KEY_KP_Space)
        return FALSE;  // Tab and the rest go on as usual
    if (event->type == GDK_KEY_RELEASE)
        holdToTurn.releaseKey(id);
    else
        holdToTurn.pressKey(id, button, speedEntry);
    return TRUE;
}

void writeFromEntry(int id, int address, GtkEntry* entry, const char* what) {
    ActionFeedback feedback;
    std::optional<int> value = numberIn(entry, id);
    if (!value)
        return;
    Action action{feedback, {id}};
    action.writeWord(id, address, *value);
    feedback.succeeded(std::string(what) + " " + sentNumber(*value) + " sent to " + servoName(id) +
                       ".");
}

// The toggle shows what the servo was last told: a write known to have
// failed puts it back, without sending again.
bool settingBack = false;

void switchLed(int id, GtkToggleButton* toggle) {
    if (settingBack)
        return;
    ActionFeedback feedback;
    const bool on = gtk_toggle_button_get_active(toggle);
    Action action{feedback, {id}};
    const char* state = on ? "on" : "off";
    const char* former = on ? "off" : "on";
    feedback.succeeded("LED of " + servoName(id) + " switched " + state + ".");
    if (action.writeByte(id, ax::LED, on ? 1 : 0))
        return;
    feedback.afterProblems(std::string("The LED toggle is back to ") + former + ".");
    settingBack = true;
    gtk_toggle_button_set_active(toggle, !on);
    settingBack = false;
}

}  // namespace

void stopHoldToTurn() { holdToTurn.stop(); }

TelemetryReading refreshTelemetry(ActionFeedback& feedback) {
    TelemetryReading reading = {{{-1, -1, -1, -1}, {-1, -1, -1, -1}}, false};
    Action action{feedback, {1, 2}};
    reading.lineTaken = action.holdsLine();
    refreshTelemetry(action, 1, reading.values[0]);
    refreshTelemetry(action, 2, reading.values[1]);
    return reading;
}

extern "C" {

// Once the line is lost and the panel closing, nothing starts: the message
// is up, and only its button is left.

G_MODULE_EXPORT void on_button1_clicked(GtkButton*, gpointer) {
    if (panelClosing())
        return;
    ActionFeedback feedback;
    refreshTelemetry(feedback);
    feedback.succeeded("Telemetry read from both servos.");
}

G_MODULE_EXPORT void on_button8_clicked(GtkButton*, gpointer) {
    if (panelClosing())
        return;
    ActionFeedback feedback;
    Action action{feedback, {1, 2}};
    refreshSettings(action, 1);
    refreshSettings(action, 2);
    feedback.succeeded("Settings read from both servos.");
}

G_MODULE_EXPORT gboolean on_button2_button_press_event(GtkWidget* widget, GdkEvent*,
                                                       gpointer entry) {
    if (!panelClosing())
        holdToTurn.press(1, widget, GTK_ENTRY(entry), HeldBy::POINTER);
    return TRUE;
}

G_MODULE_EXPORT gboolean on_button2_button_release_event(GtkWidget*, GdkEvent*, gpointer) {
    if (!panelClosing())
        holdToTurn.release(1);
    return TRUE;
}

G_MODULE_EXPORT gboolean on_button3_button_press_event(GtkWidget* widget, GdkEvent*,
                                                       gpointer entry) {
    if (!panelClosing())
        holdToTurn.press(2, widget, GTK_ENTRY(entry), HeldBy::POINTER);
    return TRUE;
}

G_MODULE_EXPORT gboolean on_button3_button_release_event(GtkWidget*, GdkEvent*, gpointer) {
    if (!panelClosing())
        holdToTurn.release(2);
    return TRUE;
}

G_MODULE_EXPORT gboolean on_button2_key_press_event(GtkWidget* widget, GdkEvent* event,
                                                    gpointer entry) {
    return panelClosing() || holdKey(1, widget, event, GTK_ENTRY(entry));
}

G_MODULE_EXPORT gboolean on_button2_key_release_event(GtkWidget* widget, GdkEvent* event,
                                                      gpointer) {
    return panelClosing() || holdKey(1, widget, event, nullptr);
}

G_MODULE_EXPORT gboolean on_button3_key_press_event(GtkWidget* widget, GdkEvent* event,
                                                    gpointer entry) {
    return panelClosing() || holdKey(2, widget, event, GTK_ENTRY(entry));
}

G_MODULE_EXPORT gboolean on_button3_key_release_event(GtkWidget* widget, GdkEvent* event,
                                                      gpointer) {
    return panelClosing() || holdKey(2, widget, event, nullptr);
}

G_MODULE_EXPORT void on_button4_clicked(GtkButton*, gpointer entry) {
    if (!panelClosing())
        writeFromEntry(1, ax::GOAL_POSITION, GTK_ENTRY(entry), "Goal position");
}

G_MODULE_EXPORT void on_button5_clicked(GtkButton*, gpointer entry) {
    if (!panelClosing())
        writeFromEntry(2, ax::GOAL_POSITION, GTK_ENTRY(entry), "Goal position");
}

G_MODULE_EXPORT void on_button6_clicked(GtkButton*, gpointer entry) {
    if (!panelClosing())
        writeFromEntry(1, ax::MOVING_SPEED, GTK_ENTRY(entry), "Moving speed");
}

G_MODULE_EXPORT void on_button7_clicked(GtkButton*, gpointer entry) {
    if (!panelClosing())
        writeFromEntry(2, ax::MOVING_SPEED, GTK_ENTRY(entry), "Moving speed");
}

G_MODULE_EXPORT void on_togglebutton1_toggled(GtkToggleButton* toggle, gpointer) {
    if (!panelClosing())
        switchLed(1, toggle);
}

G_MODULE_EXPORT void on_togglebutton2_toggled(GtkToggleButton* toggle, gpointer) {
    if (!panelClosing())
        switchLed(2, toggle);
}

// Both goals or none: half a synchronised move is no synchronised move.
G_MODULE_EXPORT void on_button9_clicked(GtkButton*, gpointer) {
    if (panelClosing())
        return;
    ActionFeedback feedback;
    std::optional<int> goal1 = numberIn(entryNamed(syncEntries[0]), 1);
    std::optional<int> goal2 = numberIn(entryNamed(syncEntries[1]), 2);
    if (!goal1 || !goal2)
        return;
    Action action{feedback, {1, 2}};
    const int ids[] = {1, 2};
    const int goals[] = {*goal1, *goal2};
    action.syncWriteWords(ax::GOAL_POSITION, ids, goals, 2);
    feedback.succeeded("Goal positions " + sentNumber(*goal1) + " and " + sentNumber(*goal2) +
                       " sent to servos 1 and 2 in one frame.");
}

}  // extern "C"

namespace {

// The handlers a layout may name. Adding one is one row.
const PanelHandler panelHandlers[] = {
    // handler, its signal, the widget it works on, entry as user data, entries it finds by
    // id, Enter in its entries runs it
#define HANDLER(name, signal, carrier, entryAsData, ids, enter) \
    {#name, signal, G_CALLBACK(name), gtk_##carrier##_get_type, entryAsData, ids, enter, nullptr}
    // The same, for one that also finds other widgets by id.
#define HANDLER_FINDING(name, signal, carrier, ids, widgets) \
    {#name, signal, G_CALLBACK(name), gtk_##carrier##_get_type, false, ids, false, widgets}
    HANDLER(on_button1_clicked, "clicked", button, false, telemetryEntries, false),
    HANDLER(on_button8_clicked, "clicked", button, false, settingsEntries, false),
    HANDLER(on_button2_button_press_event, "button-press-event", widget, true, nullptr, false),
    HANDLER(on_button2_button_release_event, "button-release-event", widget, false, nullptr, false),
    HANDLER(on_button3_button_press_event, "button-press-event", widget, true, nullptr, false),
    HANDLER(on_button3_button_release_event, "button-release-event", widget, false, nullptr, false),
    HANDLER(on_button2_key_press_event, "key-press-event", widget, true, nullptr, false),
    HANDLER(on_button2_key_release_event, "key-release-event", widget, false, nullptr, false),
    HANDLER(on_button3_key_press_event, "key-press-event", widget, true, nullptr, false),
    HANDLER(on_button3_key_release_event, "key-release-event", widget, false, nullptr, false),
    HANDLER(on_button4_clicked, "clicked", button, true, nullptr, true),
    HANDLER(on_button5_clicked, "clicked", button, true, nullptr, true),
    HANDLER(on_button6_clicked, "clicked", button, true, nullptr, true),
    HANDLER(on_button7_clicked, "clicked", button, true, nullptr, true),
    HANDLER(on_togglebutton1_toggled, "toggled", toggle_button, false, nullptr, false),
    HANDLER(on_togglebutton2_toggled, "toggled", toggle_button, false, nullptr, false),
    HANDLER(on_button9_clicked, "clicked", button, false, syncEntries, true),
    // The live view (LiveView.h).
    HANDLER_FINDING(on_livetoggle_toggled, "toggled", toggle_button, telemetryEntries,
                    liveViewWidgets),
    HANDLER(on_plot_draw, "draw", drawing_area, false, nullptr, false),
    HANDLER(on_plotquantity_changed, "changed", combo_box, false, nullptr, false),
    HANDLER(on_savecsv_clicked, "clicked", button, false, nullptr, false),
#undef HANDLER_FINDING
#undef HANDLER
};

}  // namespace

const PanelHandler* findPanelHandler(const char* name) {
    for (const PanelHandler& handler : panelHandlers)
        if (strcmp(handler.name, name) == 0)
            return &handler;
    return nullptr;
}
