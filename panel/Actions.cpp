// The actions behind the panel's buttons: the two refreshes, the writes from
// an entry, the LED and the synchronised move. Each is a job on the line
// that runs on the servos of the columns it is given; hold-to-turn's are in
// Panel.cpp.
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "ControlTable.h"
#include "EntryText.h"
#include "Panel.h"
#include "PanelText.h"
#include "Refreshes.h"
#include "Telemetry.h"

namespace {

// "1", "1 and 2", "1, 2 and 3".
std::string listed(const std::vector<std::string>& items) {
    std::string text;
    for (size_t i = 0; i < items.size(); ++i)
        text += (i == 0 ? "" : i + 1 == items.size() ? " and " : ", ") + items[i];
    return text;
}

// The settings refresh's registers, in the order each column's are read and
// its entries show them.
const int settingsAddresses[4] = {ax::MOVING_SPEED, ax::CW_ANGLE_LIMIT, ax::CCW_ANGLE_LIMIT,
                                  ax::TORQUE_ENABLE};

void pingEach(ActionJob& job, const std::vector<int>& servos) {
    for (int servo : servos)
        job.add([servo](ServoRequests& r) { r.ping(servo); });
}

// "Goal position" within a sentence.
std::string lowerFirst(std::string words) {
    if (!words.empty())
        words[0] = static_cast<char>(g_ascii_tolower(words[0]));
    return words;
}

// "both servos", or "servos 1, 2 and 3" where the window has more columns.
std::string everyServo() {
    if (servoColumnCount == 2)
        return "both servos";
    std::vector<std::string> ids;
    for (const ServoColumn& column : servoColumns)
        ids.push_back(std::to_string(column.servo));
    return "servos " + listed(ids);
}

std::vector<int> allServos() {
    std::vector<int> servos;
    for (const ServoColumn& column : servoColumns)
        servos.push_back(column.servo);
    return servos;
}

}  // namespace

void Panel::refreshTelemetry() {
    std::unique_ptr<ActionJob> job = action("Telemetry", "Reading telemetry");
    for (int i = 0; i < telemetry::exchanges(); ++i)
        job->add([this, i](ServoRequests& r) {
            if (std::optional<telemetry::Reading> reading = telemetry::exchange(i, r))
                showTelemetry(builderG, servoColumns[reading->column], reading->quantity,
                              reading->value);
        });
    wordsOf(*job).succeeded("Telemetry read from " + everyServo() + ".");
    run(std::move(job));
}

// What a settings entry's value means; the speed's depends on the mode the
// limits select.
static std::string settingMeaning(int index, int value, bool wheelMode) {
    switch (index) {
    case 0: return movingSpeedText(value, wheelMode);
    case 1:
    case 2: return positionText(value);
    default: return torqueText(value);
    }
}

// The number an entry shows, as the panel put it there; nullopt for none
// or -1, a failed read.
static std::optional<int> shownNumber(GtkBuilder* builder, const char* id) {
    const char* text = gtk_entry_get_text(GTK_ENTRY(gtk_builder_get_object(builder, id)));
    char* end = nullptr;
    const long value = strtol(text, &end, 10);
    if (end == text || *end || value < 0)
        return std::nullopt;
    return static_cast<int>(value);
}

void Panel::showWritten(int servo, int address, int value, bool readBack) {
    const ServoColumn* column = columnOf(servo);
    if (!column)
        return;
    for (int i = 0; i < 4; ++i) {
        if (settingsAddresses[i] != address)
            continue;
        const std::optional<int> cw = shownNumber(builderG, column->settings[1]);
        const std::optional<int> ccw = shownNumber(builderG, column->settings[2]);
        const bool wheel = (i == 1 ? value : cw.value_or(-1)) == 0 &&
                           (i == 2 ? value : ccw.value_or(-1)) == 0;
        if (readBack)
            showNumber(builderG, column->settings[i], value);
        else
            showWrittenNumber(builderG, column->settings[i], value);
        showMeaning(builderG, column->settings[i], settingMeaning(i, value, wheel));
    }
}

// Each column's readings, shown once all four are in: what the speed means
// depends on the mode the limits select.
void Panel::refreshSettings() {
    std::unique_ptr<ActionJob> job = action("Settings", "Reading settings");
    pingEach(*job, allServos());
    auto values = std::make_shared<std::vector<int>>(4);
    for (const ServoColumn& column : servoColumns) {
        for (int i = 0; i < 4; ++i)
            job->add([this, &column, values, i](ServoRequests& r) {
                (*values)[i] = r.read(column.servo, settingsAddresses[i]);
                if (i < 3 || r.lineGone())
                    return;
                const int* v = values->data();
                const char* const* entries = column.settings;
                for (int e = 0; e < 4; ++e) {
                    showNumber(builderG, entries[e], v[e]);
                    showMeaning(builderG, entries[e], settingMeaning(e, v[e], v[1] == 0 && v[2] == 0));
                }
            });
    }
    wordsOf(*job).succeeded("Settings read from " + everyServo() + ".");
    run(std::move(job));
}

void Panel::writeFromEntry(const ServoColumn& column, int address, GtkEntry* entry,
                           const std::string& what) {
    std::optional<int> value;
    sayAtOnce(nullptr, [&](ActionFeedback&) { value = numberIn(entry, column.servo, address, line.observers()); });
    if (!value)
        return;
    const int servo = column.servo, number = *value;
    std::unique_ptr<ActionJob> job =
        action(what + " of " + servoName(servo), "Sending the " + lowerFirst(what) + " to " + servoName(servo));
    pingEach(*job, {servo});
    // The Settings group shows what the servo was told, marked as such.
    job->add([this, servo, address, number](ServoRequests& r) {
        if (r.write(servo, address, number))
            showWritten(servo, address, number, false);
    });
    wordsOf(*job).succeeded(what + " " + std::to_string(number) + " sent to " + servoName(servo) +
                            ".");
    run(std::move(job));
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
    const int servo = column.servo;
    std::unique_ptr<ActionJob> job = action("LED of " + servoName(servo),
                                            "Switching the LED of " + servoName(servo));
    ActionFeedback& words = wordsOf(*job);
    const char* state = on ? "on" : "off";
    words.succeeded("LED of " + servoName(servo) + " switched " + state + ".");
    pingEach(*job, {servo});
    auto written = std::make_shared<bool>(false);
    job->add([servo, on, written](ServoRequests& r) { *written = r.write(servo, ax::LED, on ? 1 : 0); });
    job->whenEnded([this, toggle, on, written, &words](LineJob::Outcome outcome) {
        if (*written) {
            gtk_button_set_label(GTK_BUTTON(toggle), ledLabel(on).c_str());
            gtk_widget_set_tooltip_text(GTK_WIDGET(toggle), ledTooltip(on).c_str());
            return;
        }
        if (outcome == LineJob::Outcome::LINE_LOST || outcome == LineJob::Outcome::CANCELLED)
            return;
        words.afterProblems(std::string("The LED toggle is back to ") + (on ? "off" : "on") + ".");
        settingBack_ = true;
        gtk_toggle_button_set_active(toggle, !on);
        settingBack_ = false;
    });
    run(std::move(job));
}

// Every goal or none: part of a synchronised move is no synchronised move.
void Panel::moveAll() {
    std::vector<int> ids, goals;
    std::vector<std::string> sent, servos;
    bool all = true;
    sayAtOnce(nullptr, [&](ActionFeedback&) {
        for (const ServoColumn& column : servoColumns) {
            GtkEntry* entry = GTK_ENTRY(gtk_builder_get_object(builderG, column.syncGoal));
            std::optional<int> goal =
                numberIn(entry, column.servo, ax::GOAL_POSITION, line.observers());
            all = all && goal;
            if (!goal)
                continue;
            ids.push_back(column.servo);
            goals.push_back(*goal);
            sent.push_back(std::to_string(*goal));
            servos.push_back(std::to_string(column.servo));
        }
    });
    if (!all)
        return;
    std::unique_ptr<ActionJob> job = action("Synchronised move", "Moving " + everyServo());
    pingEach(*job, ids);
    job->add([ids, goals](ServoRequests& r) { r.syncWrite(ax::GOAL_POSITION, ids, goals); });
    wordsOf(*job).succeeded("Goal positions " + listed(sent) + " sent to servos " + listed(servos) +
                            " in one frame.");
    run(std::move(job));
}
