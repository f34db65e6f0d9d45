// The actions behind the panel's buttons: the two refreshes, the writes from
// an entry, the LED and the synchronised move. Each runs on the servos of
// the columns it is given; hold-to-turn's are in Panel.cpp.
#include <optional>
#include <string>
#include <vector>

#include "ControlTable.h"
#include "EntryText.h"
#include "Panel.h"
#include "PanelText.h"
#include "ServoAction.h"
#include "Telemetry.h"

namespace {

std::vector<int> allServos() {
    std::vector<int> servos;
    for (const ServoColumn& column : servoColumns)
        servos.push_back(column.servo);
    return servos;
}

// "1", "1 and 2", "1, 2 and 3".
std::string listed(const std::vector<std::string>& items) {
    std::string text;
    for (size_t i = 0; i < items.size(); ++i)
        text += (i == 0 ? "" : i + 1 == items.size() ? " and " : ", ") + items[i];
    return text;
}

}  // namespace

void Panel::refreshTelemetry() {
    act([this] {
        ActionFeedback log(feedback);
        ServoAction action(line, log, allServos());
        for (const ServoColumn& column : servoColumns) {
            // Another program kept the line (the entries keep what they
            // showed), or it is lost (nothing more to show).
            if (!action.holdsLine() || action.lineGone())
                break;
            for (int q = 0; q < QUANTITIES; ++q) {
                const int value = action.read(column.servo, telemetryReadings[q].address);
                if (action.lineGone())  // no reading, and nothing more to show
                    break;
                showTelemetry(builderG, column, q, value);
            }
        }
        log.succeeded("Telemetry read from both servos.");
    });
}

// Each column's readings, shown once all four are in: what the speed means
// depends on the mode the limits select.
void Panel::refreshSettings() {
    act([this] {
        ActionFeedback log(feedback);
        ServoAction action(line, log, allServos());
        for (const ServoColumn& column : servoColumns) {
            if (!action.holdsLine())  // the entries keep what they showed
                break;
            int values[4];
            const int addresses[4] = {ax::MOVING_SPEED, ax::CW_ANGLE_LIMIT, ax::CCW_ANGLE_LIMIT,
                                      ax::TORQUE_ENABLE};
            for (int i = 0; i < 4; ++i)
                values[i] = action.read(column.servo, addresses[i]);
            if (action.lineGone())  // no readings, and nothing more to show
                break;
            const char* const* entries = column.settings;
            for (int i = 0; i < 4; ++i)
                showNumber(builderG, entries[i], values[i]);
            showMeaning(builderG, entries[0],
                        movingSpeedText(values[0], values[1] == 0 && values[2] == 0));
            showMeaning(builderG, entries[1], positionText(values[1]));
            showMeaning(builderG, entries[2], positionText(values[2]));
            showMeaning(builderG, entries[3], torqueText(values[3]));
        }
        log.succeeded("Settings read from both servos.");
    });
}

void Panel::writeFromEntry(const ServoColumn& column, int address, GtkEntry* entry,
                           const char* what) {
    act([this, &column, address, entry, what] {
        ActionFeedback log(feedback);
        std::optional<int> value = numberIn(entry, column.servo, address);
        if (!value)
            return;
        ServoAction action(line, log, {column.servo});
        action.write(column.servo, address, *value);
        log.succeeded(std::string(what) + " " + std::to_string(*value) + " sent to " +
                      servoName(column.servo) + ".");
    });
}

void Panel::writeGoal(const ServoColumn& column, GtkEntry* entry) {
    writeFromEntry(column, ax::GOAL_POSITION, entry, "Goal position");
}

void Panel::writeSpeed(const ServoColumn& column, GtkEntry* entry) {
    writeFromEntry(column, ax::MOVING_SPEED, entry, "Moving speed");
}

// The toggle shows what the servo was last told, and once it was told
// anything its label says so in words: a write known to have failed puts
// the toggle back, without sending again, and leaves the words as they were.
void Panel::switchLed(const ServoColumn& column, GtkToggleButton* toggle) {
    if (settingBack_)
        return;
    // As the click left it, whenever the write goes out.
    const bool on = gtk_toggle_button_get_active(toggle);
    act([this, &column, toggle, on] {
        ActionFeedback log(feedback);
        ServoAction action(line, log, {column.servo});
        const char* state = on ? "on" : "off";
        const char* former = on ? "off" : "on";
        log.succeeded("LED of " + servoName(column.servo) + " switched " + state + ".");
        if (action.write(column.servo, ax::LED, on ? 1 : 0)) {
            gtk_button_set_label(GTK_BUTTON(toggle), ledLabel(on).c_str());
            gtk_widget_set_tooltip_text(GTK_WIDGET(toggle), ledTooltip(on).c_str());
            return;
        }
        if (action.lineGone())
            return;
        log.afterProblems(std::string("The LED toggle is back to ") + former + ".");
        settingBack_ = true;
        gtk_toggle_button_set_active(toggle, !on);
        settingBack_ = false;
    });
}

// Every goal or none: part of a synchronised move is no synchronised move.
void Panel::moveAll() {
    act([this] {
        ActionFeedback log(feedback);
        std::vector<int> ids, goals;
        std::vector<std::string> sent, servos;
        bool all = true;
        for (const ServoColumn& column : servoColumns) {
            GtkEntry* entry = GTK_ENTRY(gtk_builder_get_object(builderG, column.syncGoal));
            std::optional<int> goal = numberIn(entry, column.servo, ax::GOAL_POSITION);
            all = all && goal;
            if (!goal)
                continue;
            ids.push_back(column.servo);
            goals.push_back(*goal);
            sent.push_back(std::to_string(*goal));
            servos.push_back(std::to_string(column.servo));
        }
        if (!all)
            return;
        ServoAction action(line, log, ids);
        action.syncWrite(ax::GOAL_POSITION, ids, goals);
        log.succeeded("Goal positions " + listed(sent) + " sent to servos " + listed(servos) +
                      " in one frame.");
    });
}
