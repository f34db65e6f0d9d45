// The thirteen actions behind the panel's buttons. GtkBuilder connects them
// by name, so every one is extern "C" and exported from the executable.
#include "panel_actions.h"

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <memory>

#include "ControlTable.h"
#include "DevCommUsb.h"
#include "DxComm.h"

GtkBuilder* builderG;

namespace {

// Both servos hang behind this gateway port.
const int gatewayPort = 1;

// CCW limit that, with a CW limit of 0, selects joint mode again.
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
};

void showNumber(const char* entryId, int value) {
    char text[30];
    snprintf(text, sizeof text, "%d", value);
    gtk_entry_set_text(GTK_ENTRY(gtk_builder_get_object(builderG, entryId)), text);
}

// As strtol reads it: leading blanks and a sign, up to the first non-digit,
// 0 without digits. The gateway then takes the low 16 bits.
int numberFrom(GtkEntry* entry) {
    return static_cast<int>(strtol(gtk_entry_get_text(entry), nullptr, 10));
}

int numberFrom(const char* entryId) {
    return numberFrom(GTK_ENTRY(gtk_builder_get_object(builderG, entryId)));
}

// Entry ids of one servo's telemetry or settings, in the order they are read.
struct ServoEntries {
    int id;
    const char* entries[4];
};

void refreshTelemetry(Action& action, const ServoEntries& servo) {
    if (!action.open)  // the entries keep what they showed
        return;
    showNumber(servo.entries[0], action.readWord(servo.id, PRESENT_SPEED));
    showNumber(servo.entries[1], action.readWord(servo.id, PRESENT_POSITION));
    showNumber(servo.entries[2], action.readByte(servo.id, PRESENT_TEMPERATURE));
    showNumber(servo.entries[3], action.readByte(servo.id, PRESENT_VOLTAGE));
}

void refreshSettings(Action& action, const ServoEntries& servo) {
    if (!action.open)  // the entries keep what they showed
        return;
    showNumber(servo.entries[0], action.readWord(servo.id, MOVING_SPEED));
    showNumber(servo.entries[1], action.readWord(servo.id, CW_ANGLE_LIMIT));
    showNumber(servo.entries[2], action.readWord(servo.id, CCW_ANGLE_LIMIT));
    showNumber(servo.entries[3], action.readByte(servo.id, TORQUE_ENABLE));
}

// Both angle limits 0 put the servo into wheel mode, turning at its moving speed.
void startTurning(int id, GtkEntry* speedEntry) {
    Action action{id};
    action.writeWord(id, MOVING_SPEED, numberFrom(speedEntry));
    action.writeWord(id, CCW_ANGLE_LIMIT, 0);
    action.writeWord(id, CW_ANGLE_LIMIT, 0);
}

// Back to joint mode with the goal where the servo stands, so it holds there.
// A failed read is written as it is (-1).
void stopTurning(int id) {
    Action action{id};
    int position = action.readWord(id, PRESENT_POSITION);
    action.writeWord(id, GOAL_POSITION, position);
    action.writeWord(id, CCW_ANGLE_LIMIT, fullCcwLimit);
    action.writeWord(id, CW_ANGLE_LIMIT, 0);
}

void writeFromEntry(int id, int address, GtkEntry* entry) {
    Action action{id};
    action.writeWord(id, address, numberFrom(entry));
}

void switchLed(int id, GtkToggleButton* toggle) {
    Action action{id};
    if (action.open)
        action.dx.dxl_write_byte(gatewayPort, id, LED,
                                 gtk_toggle_button_get_active(toggle) ? 1 : 0);
}

const ServoEntries telemetry1 = {1, {"entry1", "entry2", "entry3", "entry4"}};
const ServoEntries telemetry2 = {2, {"entry11", "entry12", "entry13", "entry14"}};
const ServoEntries settings1 = {1, {"entry9", "entry10", "entry17", "entry21"}};
const ServoEntries settings2 = {2, {"entry18", "entry19", "entry20", "entry22"}};

}  // namespace

extern "C" {

G_MODULE_EXPORT void on_button1_clicked(GtkButton*, gpointer) {
    Action action{1, 2};
    refreshTelemetry(action, telemetry1);
    refreshTelemetry(action, telemetry2);
}

G_MODULE_EXPORT void on_button8_clicked(GtkButton*, gpointer) {
    Action action{1, 2};
    refreshSettings(action, settings1);
    refreshSettings(action, settings2);
}

G_MODULE_EXPORT gboolean on_button2_button_press_event(GtkWidget*, GdkEvent*, gpointer entry) {
    startTurning(1, GTK_ENTRY(entry));
    return TRUE;
}

G_MODULE_EXPORT gboolean on_button2_button_release_event(GtkWidget*, GdkEvent*, gpointer) {
    stopTurning(1);
    return TRUE;
}

G_MODULE_EXPORT gboolean on_button3_button_press_event(GtkWidget*, GdkEvent*, gpointer entry) {
    startTurning(2, GTK_ENTRY(entry));
    return TRUE;
}

G_MODULE_EXPORT gboolean on_button3_button_release_event(GtkWidget*, GdkEvent*, gpointer) {
    stopTurning(2);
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

G_MODULE_EXPORT void on_button9_clicked(GtkButton*, gpointer) {
    Action action{1, 2};
    const int ids[] = {1, 2};
    const int goals[] = {numberFrom("entry23"), numberFrom("entry24")};
    if (action.open)
        action.dx.dxl_syncWrite_word(gatewayPort, 2, GOAL_POSITION, ids, goals);
}

}  // extern "C"
