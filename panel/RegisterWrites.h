// What the Servos window's control table writes: one register from the
// editor, read back at once, and the servo's factory reset. Each asks first
// where the change outlives the power (an EEPROM register, a reset), a
// taken id and values that would lock the servo are refused before
// anything goes out, and each is an action's job on the line.
#ifndef SERVO_PANEL_REGISTERWRITES_H
#define SERVO_PANEL_REGISTERWRITES_H

#include <cstddef>
#include <functional>
#include <string>

#include "Question.h"

class ActionFeedback;
class Panel;
class ServoRequests;
class ServoTable;
class ServosWindow;

class RegisterWrites {
public:
    RegisterWrites(Panel& panel, ServosWindow& window, ServoTable& table);

    // The register picked in the table, from the editor's entry.
    void writePressed();
    // The servo the table shows, back to its factory settings.
    void resetPressed();
    // A question open goes, unanswered.
    void cancel() { question_.cancel(); }

private:
    RegisterWrites(const RegisterWrites&) = delete;
    RegisterWrites& operator=(const RegisterWrites&) = delete;

    // Asks the question; answered yes, the action runs then.
    void ask(const std::string& primary, const std::string& secondary, const char* yes,
             std::function<void()> action);
    bool idFree(ServoRequests& requests, ActionFeedback& log, int id);
    void write(int id, size_t row, int value);
    void written(ActionFeedback& log, int id, size_t row, int value, bool written, int back);
    void reset(int id);
    bool clashesAtOne(int id) const;
    std::string clashWarning(int id) const;

    Panel& panel_;
    ServosWindow& window_;
    ServoTable& table_;
    Question question_;
};

#endif
