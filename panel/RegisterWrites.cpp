// What the control table writes: one register from the editor, read back
// at once, and the servo's factory reset.
#include "RegisterWrites.h"

#include <algorithm>

#include "Panel.h"
#include "PanelText.h"
#include "Report.h"
#include "Refreshes.h"
#include "ServoTable.h"
#include "ServosWindow.h"

namespace {

std::string baudText(int value) {
    return registerMeaning(*ax::registerStartingAt(ax::BAUD_RATE), value, RegisterContext{});
}

// What the question says a write of value to reg of servo id will do, given
// both angle limits as the table last read them.
std::string consequences(const ax::Register& reg, int id, int value, int cw, int ccw) {
    std::string text = std::string(reg.name) +
                       " is in the servo's EEPROM: the servo keeps the new value when the power "
                       "is off.";
    const std::string mode = modeChangeText(reg, value, cw, ccw);
    if (!mode.empty())
        text += " " + mode;
    if (reg.address == ax::ID)
        text += " It answers as " + servoName(value) + " from then on, and no longer as " +
                servoName(id) + ".";
    if (reg.address == ax::BAUD_RATE)
        text += " The servo will then answer only at " + baudText(value) +
                ": through the gateway board, only if the board's bus runs at that rate.";
    return text;
}

}  // namespace

RegisterWrites::RegisterWrites(Panel& panel, ServosWindow& window, ServoTable& table)
    : panel_(panel), window_(window), table_(table), question_([&panel] { return panel.acting(); }) {}

void RegisterWrites::ask(const std::string& primary, const std::string& secondary,
                         const char* yes, std::function<void()> action) {
    question_.ask(GTK_WINDOW(window_.widget("servoswindow")), "Servos: confirm", primary,
                  secondary, yes, std::move(action));
}

void RegisterWrites::writePressed() {
    const int row = table_.pickedRow();
    if (row < 0 || !panel_.acting())
        return;
    const ax::Register& reg = ax::registers[row];
    const int id = table_.servo();
    int value = -1;
    std::string refusal =
        refusedValue(reg, id, gtk_entry_get_text(GTK_ENTRY(window_.widget("registervalue"))), &value);
    if (refusal.empty() && reg.address == ax::ID && value == id)
        refusal = std::string(reg.name) + " of " + servoName(id) + ": it has that id already";
    if (refusal.empty())
        if (const ax::Register* other = pairedLimit(reg))
            refusal = limitOrderRefusal(reg, id, value, table_.valueAt(other->address));
    if (!refusal.empty()) {
        ActionFeedback log(panel_.feedback, window_.statusLine());
        panel_.line.observers().report(Trouble::ENTRY, id, "servo-panel: %s", refusal.c_str());
        return;
    }
    const size_t at = static_cast<size_t>(row);
    if (reg.area != ax::Area::EEPROM) {
        write(id, at, value);
        return;
    }
    const std::string primary =
        "Write " + std::to_string(value) + " to " + reg.name + " of " + servoName(id) + "?";
    const std::string secondary = consequences(reg, id, value, table_.valueAt(ax::CW_ANGLE_LIMIT),
                                               table_.valueAt(ax::CCW_ANGLE_LIMIT));
    auto question = [this, primary, secondary, id, at, value] {
        ask(primary, secondary, "_Write", [this, id, at, value] { write(id, at, value); });
    };
    if (reg.address != ax::ID) {
        question();
        return;
    }
    // A taken id is refused before anything is asked.
    std::unique_ptr<ActionJob> job = panel_.action(
        "Id check for servo " + std::to_string(id), "Looking for a servo at id " + std::to_string(value),
        window_.statusLine());
    ActionFeedback& log = Panel::wordsOf(*job);
    auto free = std::make_shared<bool>(false);
    job->add([this, &log, value, free](ServoRequests& r) { *free = idFree(r, log, value); });
    job->whenEnded([free, question](LineJob::Outcome outcome) {
        if (outcome == LineJob::Outcome::DONE && *free)
            question();
    });
    panel_.run(std::move(job), window_.statusLine());
}

// No servo answers at id; else the reason is in the status line.
bool RegisterWrites::idFree(ServoRequests& requests, ActionFeedback& log, int id) {
    const bool taken = requests.probe(id) >= 0;
    if (requests.lineGone() || !log.lastRequestAnswered())
        return false;
    if (taken)
        log.problem("Id " + std::to_string(id) + " is taken by another servo.");
    return !taken;
}

// The servo's ping, the write, the read back (from the new id, after one):
// the row shows what the servo holds now. A new id is followed by the list
// whatever the table shows by the time the write is out.
void RegisterWrites::write(int id, size_t row, int value) {
    const ax::Register& reg = ax::registers[row];
    const bool renumber = reg.address == ax::ID;
    std::unique_ptr<ActionJob> job =
        panel_.action(std::string(reg.name) + " of " + servoName(id),
                      "Writing " + std::string(reg.name) + " of " + servoName(id), window_.statusLine());
    ActionFeedback& log = Panel::wordsOf(*job);
    struct Written {
        bool free = true;  // the new id, where it is one
        bool written = false;
        int back = -1;
    };
    auto state = std::make_shared<Written>();
    ActionJob& steps = *job;
    const int address = reg.address;
    steps.add([id](ServoRequests& r) { r.ping(id); });
    auto writeAndReadBack = [&steps, state, id, address, value, renumber] {
        steps.add([state, id, address, value](ServoRequests& r) {
            state->written = r.write(id, address, value);
        });
        steps.add([state, id, address, value, renumber](ServoRequests& r) {
            state->back = r.read(renumber && state->written ? value : id, address);
        });
    };
    if (renumber)
        steps.add([this, &log, state, value, writeAndReadBack](ServoRequests& r) {
            state->free = idFree(r, log, value);
            if (state->free)
                writeAndReadBack();
        });
    else
        writeAndReadBack();
    job->whenEnded([this, &log, state, id, row, value](LineJob::Outcome outcome) {
        if (outcome != LineJob::Outcome::DONE || !state->free)
            return;
        written(log, id, row, value, state->written, state->back);
    });
    panel_.run(std::move(job), window_.statusLine());
}

// What the servo holds after a write: the list, the table and the words.
void RegisterWrites::written(ActionFeedback& log, int id, size_t row, int value, bool written,
                             int back) {
    const ax::Register& reg = ax::registers[row];
    const bool renumber = reg.address == ax::ID;
    const std::string what = std::string(reg.name) + " of " + servoName(id);
    if (renumber && back == value)
        window_.renumbered(id, value);
    if (back >= 0)
        panel_.showWritten(renumber ? value : id, reg.address, back, true);
    if (table_.servo() == id)
        table_.written(row, back, renumber && back == value ? value : id);
    if (back == value) {
        const std::string meaning = registerMeaning(reg, back, table_.context());
        std::string words = what + " set to " + std::to_string(value) +
                            (meaning.empty() ? "" : " (" + meaning + ")");
        if (renumber)
            words += ": it answers as " + servoName(value) + " now";
        if (reg.address == ax::BAUD_RATE)
            words += ": it answers only at that rate now";
        log.succeeded(words + ".");
    } else if (back >= 0 && written) {
        log.problem(what + ": wrote " + std::to_string(value) + ", reads back " +
                    std::to_string(back) + ".");
    } else if (back < 0 && written && reg.address == ax::BAUD_RATE) {
        log.afterProblems("It may answer only at " + baudText(value) + " now; the row shows -1.");
    } else {
        log.afterProblems(back >= 0 ? reg.name + std::string(" reads ") + std::to_string(back) + "."
                                    : std::string("The row shows -1."));
    }
}

void RegisterWrites::resetPressed() {
    const int id = table_.servo();
    if (id < 0 || !panel_.acting())
        return;
    ask("Reset " + servoName(id) + " to its factory settings?",
        "The servo comes back as servo 1 at its factory baud rate (1000000 bit/s for the AX and "
        "RX servos), with every EEPROM register at its factory value: angle limits, the limits "
        "of temperature, voltage and torque, return delay, status return level and alarms. What "
        "was set there is lost." + clashWarning(id),
        "_Reset", [this, id] { reset(id); });
}

// Another servo 1 on the bus would share its id with the one reset.
bool RegisterWrites::clashesAtOne(int id) const { return id != 1 && window_.lists(1); }

std::string RegisterWrites::clashWarning(int id) const {
    if (!clashesAtOne(id))
        return "";
    return "\n\nServo 1 is on this bus already: both would answer as servo 1 and garble each "
           "other. Give that one another id first.";
}

// Where a servo reset answers now: as servo 1, still as itself, or not at all
// (at -1), at another rate or beside another servo 1.
static std::string resetEndText(int id, int at, bool clash) {
    const std::string done = "Servo " + std::to_string(id) + " reset to its factory settings";
    if (clash && at == 1)
        return done + ": it answers as servo 1 now, where a servo 1 was already; two servos at "
                      "one id garble each other, so give one of them another id.";
    if (at == 1)
        return done + (id == 1 ? "." : ": it answers as servo 1 now.");
    if (at == id)
        return done + "; it answers as " + servoName(id) + " still.";
    if (clash)
        return done + "; neither servo 1 nor " + servoName(id) +
               " answers clearly now: servo 1 was on this bus already, and two servos at one id "
               "garble each other.";
    return done + "; it answers neither as servo 1 nor as " + servoName(id) +
           " now: it may be at another rate (1000000 bit/s from the factory).";
}

// Where a servo answers, a probe at each id in turn: its steps follow one
// another, and then done hears what answered there (status -1: none).
static void addProbe(ActionJob& job, std::shared_ptr<ServoProbe> probe,
                     std::function<void(const FoundServo&)> done) {
    job.add([&job, probe, done](ServoRequests& r) {
        probe->step(r);
        if (!probe->done())
            addProbe(job, probe, done);
        else if (!r.lineGone())
            done(probe->servo());
    });
}

// RESET, then where the servo answers now: as servo 1, or still at its id.
void RegisterWrites::reset(int id) {
    const bool clash = clashesAtOne(id);
    std::unique_ptr<ActionJob> job =
        panel_.action("Reset of " + servoName(id), "Resetting " + servoName(id), window_.statusLine());
    ActionFeedback& log = Panel::wordsOf(*job);
    ActionJob& steps = *job;
    auto answering = std::make_shared<std::vector<FoundServo>>();
    steps.add([id](ServoRequests& r) { r.ping(id); });
    steps.add([id](ServoRequests& r) { r.reset(id); });
    auto keep = [answering](const FoundServo& servo) {
        if (servo.status >= 0)
            answering->push_back(servo);
    };
    addProbe(steps, std::make_shared<ServoProbe>(1), [&steps, answering, keep, id](const FoundServo& servo) {
        keep(servo);
        // Servo 1 reset is asked again only when it did not answer at once.
        if (id != 1 || answering->empty())
            addProbe(steps, std::make_shared<ServoProbe>(id), keep);
    });
    job->whenEnded([this, &log, answering, id, clash](LineJob::Outcome outcome) {
        if (outcome != LineJob::Outcome::DONE)
            return;
        window_.afterReset(id, *answering);
        const std::string words =
            resetEndText(id, answering->empty() ? -1 : answering->front().id, clash);
        if (answering->empty() || clash)
            log.problem(words);
        else
            log.succeeded(words);
    });
    panel_.run(std::move(job), window_.statusLine());
}
