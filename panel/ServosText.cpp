// The Servos window's words: registers in their units, ranges, refusals, and
// the end of a scan.
#include "ServosText.h"

#include <cstdio>

#include "DevicePath.h"
#include "Models.h"
#include "PanelText.h"
#include "StatusFlags.h"

namespace {

// Of the servo's maximum, 1023.
std::string percent(int value) { return formatted("%.1f %%", value * 100.0 / 1023.0); }

// The step size depends on the model, so the same register value can mean different angles on
// different servos. Compliance registers, also counted in steps, are worded here too.
std::string degrees(int value, int model) {
    return formatted("%.1f°", value * ax::degreesPerStep(model));
}

// The one-bit registers each say something of their own.
std::string onOff(int address, int value) {
    struct Words {
        int address;
        const char* off;
        const char* on;
    };
    static const Words words[] = {
        {ax::TORQUE_ENABLE, "off: the horn turns freely", "on: the servo holds and moves"},
        {ax::LED, "off", "on"},
        {ax::REGISTERED, "no write waits", "a registered write waits for ACTION"},
        {ax::MOVING, "still", "moving"},
        {ax::LOCK, "unlocked", "locked: EEPROM read-only until a reset"},
    };
    // Anything but 0 or 1 gets no meaning, rather than being taken for "on".
    if (value != 0 && value != 1)
        return "";
    // A register without words of its own falls through to a plain "on" or "off".
    for (const Words& w : words)
        if (w.address == address)
            return value ? w.on : w.off;
    return value ? "on" : "off";
}

std::string statusLevel(int value) {
    switch (value) {
    case 0: return "answers PING only";
    case 1: return "answers PING and reads";
    case 2: return "answers every instruction";
    default: return "";
    }
}

// Names come in the order of statusFlags, not of the bits, and a bit without an entry there adds
// nothing.
std::string flagNames(int mask) {
    std::string text;
    for (const auto& flag : statusFlags)
        if (mask & flag.mask)
            text += (text.empty() ? "" : ", ") + std::string(flag.name);
    return text.empty() ? "none" : text;
}

// Moving Speed has a direction only in wheel mode; in joint mode 0 sets no
// limit, and the servo moves as fast as it can.
std::string movingSpeed(int value, bool wheelMode) {
    if (wheelMode)
        return speedText(value);
    if (value == 0)
        return "0: top speed";
    // The low ten bits are the speed, with 1023 for 114 rpm: 512 gives 57.1 rpm.
    return formatted("%.1f rpm", (value & 1023) * 114.0 / 1023.0);
}

// Bit 10 says which way the load pushes: set, clockwise.
std::string load(int value) {
    // The low ten bits are the size of the load: 1536 is 1024 + 512 and reads "CW 50.0 %", while
    // 200 reads "CCW 19.6 %". With a size of 0 the direction is left out, so 1024 reads "0.0 %".
    const int magnitude = value & 1023;
    if (magnitude == 0)
        return "0.0 %";
    return std::string(value & 1024 ? "CW " : "CCW ") + percent(magnitude);
}

std::string angle(const ax::Register& reg, int value, const RegisterContext& context) {
    // Wheel mode is a matter of the two limits together, so it is noted beside them and not beside
    // other angles.
    const bool limit = reg.address == ax::CW_ANGLE_LIMIT || reg.address == ax::CCW_ANGLE_LIMIT;
    if (limit && context.wheelMode)
        return degrees(value, context.model) + ": wheel mode";
    return degrees(value, context.model);
}

std::string listed(const std::vector<int>& ids) {
    std::string text;
    for (int id : ids)
        text += (text.empty() ? "" : ", ") + std::to_string(id);
    return text;
}

std::string servos(size_t count) {
    return std::to_string(count) + (count == 1 ? " servo" : " servos");
}

// Ids past the first few are counted, not listed.
constexpr size_t idsListed = 5;

// Five ids are listed whole; ids 1 to 6 become "1, 2, 3, 4, 5, ...".
std::string someListed(const std::vector<int>& ids) {
    if (ids.size() <= idsListed)
        return listed(ids);
    return listed(std::vector<int>(ids.begin(), ids.begin() + idsListed)) + ", ...";
}

// A typed text as a line quotes it: on one line, and cut short past a few
// words, between two characters rather than inside one.
std::string shownText(const std::string& text) {
    // Counted in bytes, not characters.
    const size_t longest = 24;
    std::string shown;
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // In UTF-8 a byte of the form 10xxxxxx continues a character, so a cut is made only before
        // a byte that starts one. The result may run slightly over: 23 ASCII letters and a
        // two-byte character make 25 bytes before the cut. Exactly 24 ASCII letters come back
        // whole, without the ellipsis.
        const bool starts = (c & 0xC0) != 0x80;
        if (starts && shown.size() >= longest)
            return shown + "…";
        // Control characters, line breaks and tabs among them, become spaces, which keeps the
        // quote on one line.
        shown += c < 0x20 || c == 0x7F ? ' ' : text[i];
    }
    return shown;
}

// Every sentence starts with a space, because the text is appended directly to a finished
// sentence; with no gaps it is empty and adds nothing.
std::string gapsText(const ScanGaps& gaps) {
    std::string text;
    if (gaps.unclear.size() == 1)
        text += " No usable reply for id " + listed(gaps.unclear) +
                ": scan again to see whether a servo is there.";
    else if (!gaps.unclear.empty())
        text += " No usable reply for " + std::to_string(gaps.unclear.size()) + " ids (" +
                someListed(gaps.unclear) + "): scan again to see whether servos are there.";
    if (gaps.shared.size() == 1)
        text += " Id " + listed(gaps.shared) +
                " answered, but garbled: two servos may share that id.";
    else if (!gaps.shared.empty())
        text += " Ids " + someListed(gaps.shared) +
                " answered, but garbled: two servos may share each of those ids.";
    if (!gaps.unread.empty())
        text += std::string(" The model or firmware of ") +
                (gaps.unread.size() == 1 ? "servo " : "servos ") + listed(gaps.unread) +
                " could not be read (-1).";
    return text;
}

}  // namespace

// An empty result means there is nothing to add to the number. Negative values, which stand for a
// register not read, stop here, so the cases below can count on 0 or more.
std::string registerMeaning(const ax::Register& reg, int value, const RegisterContext& context) {
    if (value < 0)
        return "";
    switch (reg.unit) {
    case ax::Unit::NUMBER:
    case ax::Unit::ID:
        return "";
    case ax::Unit::MODEL: return ax::modelName(value);
    // The divisor is one more than the register: 0 gives 2000000 bit/s, 1 gives 1000000 and 34
    // gives 57143.
    case ax::Unit::BAUD: return formatted("%.0f bit/s", 2000000.0 / (value + 1));
    case ax::Unit::RETURN_DELAY: return std::to_string(2 * value) + " µs";
    case ax::Unit::ANGLE: return angle(reg, value, context);
    case ax::Unit::TEMPERATURE: return std::to_string(value) + " °C";
    case ax::Unit::VOLTAGE: return voltageText(value);
    case ax::Unit::TORQUE: return percent(value);
    case ax::Unit::STATUS_LEVEL: return statusLevel(value);
    case ax::Unit::ALARMS: return flagNames(value);
    case ax::Unit::ON_OFF: return onOff(reg.address, value);
    case ax::Unit::COMPLIANCE: return degrees(value, context.model);
    case ax::Unit::SPEED:
        return reg.address == ax::MOVING_SPEED ? movingSpeed(value, context.wheelMode)
                                               : speedText(value);
    case ax::Unit::LOAD: return load(value);
    }
    // Reached only by a unit without a case above. As the switch has no default, a compiler that
    // warns about unhandled enumerators can point out a newly added unit.
    return "";
}

const char* areaName(ax::Area area) { return area == ax::Area::EEPROM ? "EEPROM" : "RAM"; }

const char* accessName(ax::Access access) { return access == ax::Access::RW ? "RW" : "R"; }

std::string rangeText(const ax::Register& reg) {
    return std::to_string(reg.min) + " – " + std::to_string(reg.max);
}

// Returns the refusal, or an empty string when the number is accepted; *value is written only in
// that last case, so callers must test the text first.
std::string typedNumberRefusal(const std::string& what, const ax::Register& reg,
                               const std::string& text, int* value) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return what + ": no number in the entry";
    const std::string number = text.substr(first, text.find_last_not_of(" \t") + 1 - first);
    // digit is where the digits begin, past one optional sign. A lone "-" fails the test below
    // because nothing follows it, and "12.5" fails on its point.
    size_t digit = number[0] == '+' || number[0] == '-' ? 1 : 0;
    const bool whole = digit < number.size() &&
                       number.find_first_not_of("0123456789", digit) == std::string::npos;
    if (!whole)
        return what + ": \"" + shownText(number) + "\" is not a whole number";
    // Past the largest range's digits a number is out of range: no overflow.
    while (digit + 1 < number.size() && number[digit] == '0')
        ++digit;
    // Leading zeros are gone by now, except that a last digit is kept, so "000" is still 0. Up to
    // nine digits fit even a 32-bit long, so std::stol cannot overflow; more than nine give -1,
    // which no typed magnitude can be.
    long magnitude = number.size() - digit > 9 ? -1 : std::stol(number.substr(digit));
    const long signedValue = number[0] == '-' ? -magnitude : magnitude;
    // The test of magnitude must stay: for "-12345678901" it is -1, which the sign turns into 1,
    // and that could lie within the range.
    if (magnitude < 0 || signedValue < reg.min || signedValue > reg.max)
        return what + " takes " + std::to_string(reg.min) + " to " + std::to_string(reg.max) +
               ": " + shownText(number) + " is outside that range";
    *value = static_cast<int>(signedValue);
    return "";
}

// A read-only register is refused before the text is looked at, whatever was typed. As below, an
// empty result means accepted.
std::string refusedValue(const ax::Register& reg, int id, const std::string& text, int* value) {
    const std::string what = std::string(reg.name) + " of servo " + std::to_string(id);
    if (reg.access != ax::Access::RW)
        return what + " is read-only";
    return typedNumberRefusal(what, reg, text, value);
}

// Null for a register that is not half of a pair. The pairing works both ways, so either limit
// leads to the other.
const ax::Register* pairedLimit(const ax::Register& reg) {
    switch (reg.address) {
    case ax::CW_ANGLE_LIMIT: return ax::registerStartingAt(ax::CCW_ANGLE_LIMIT);
    case ax::CCW_ANGLE_LIMIT: return ax::registerStartingAt(ax::CW_ANGLE_LIMIT);
    case ax::MIN_VOLTAGE_LIMIT: return ax::registerStartingAt(ax::MAX_VOLTAGE_LIMIT);
    case ax::MAX_VOLTAGE_LIMIT: return ax::registerStartingAt(ax::MIN_VOLTAGE_LIMIT);
    default: return nullptr;
    }
}

// other is the partner's value as last read. An empty result lets the write go ahead, and a
// register without a partner always passes.
std::string limitOrderRefusal(const ax::Register& reg, int id, int value, int other) {
    const ax::Register* pair = pairedLimit(reg);
    if (!pair)
        return "";
    const bool angle = reg.unit == ax::Unit::ANGLE;
    // CW and Min are the lower of their pairs.
    const bool lower = reg.address < pair->address;
    const std::string what = std::string(reg.name) + " of servo " + std::to_string(id) + ": ";
    const std::string lock = angle ? "the servo would take no goal position at all, and every move "
                                     "would fail with Angle limit"
                                   : "no voltage would lie between the limits, and every reply "
                                     "would carry the Input voltage alarm";
    // With no value for the partner the order cannot be checked, so the write is refused instead
    // of let through.
    if (other < 0)
        return what + "its " + pair->name + " was not read, so the panel cannot tell whether " +
               std::to_string(value) + " lies " + (lower ? "above" : "below") +
               " it: refresh the table, then write again";
    // Equal limits pass, which wheel mode needs, both being 0 there. From 200 and 800, CW must be
    // set to 0 first and CCW after it: CCW at 0 would lie below 200 and be refused. Leaving wheel
    // mode goes the other way, CCW raised first.
    if (lower ? value <= other : value >= other)
        return "";
    auto shown = [angle](int v) {
        return std::to_string(v) + (angle ? "" : " (" + voltageText(v) + ")");
    };
    return what + shown(value) + " is " + (lower ? "above" : "below") + " its " + pair->name +
           ", " + shown(other) + " as last read: " + lock;
}

std::string modeChangeText(const ax::Register& reg, int value, int cw, int ccw) {
    if (reg.address != ax::CW_ANGLE_LIMIT && reg.address != ax::CCW_ANGLE_LIMIT)
        return "";
    // The pair as it will stand after the write: the new value for the register written, the last
    // read value for the other. With cw 0 and ccw 1023, writing 0 to CCW gives 0 and 0, so the
    // first text is returned.
    const int newCw = reg.address == ax::CW_ANGLE_LIMIT ? value : cw;
    const int newCcw = reg.address == ax::CCW_ANGLE_LIMIT ? value : ccw;
    const bool wheelAfter = newCw == 0 && newCcw == 0;
    // Only a change of mode is worth words: writing 0 again when both are 0 returns nothing. An
    // unread limit is negative and so counts as not 0.
    if (wheelAfter && !(cw == 0 && ccw == 0))
        return "With both angle limits 0 the servo goes into wheel mode: it turns endlessly at "
               "its moving speed and no longer moves to a goal position.";
    if (!wheelAfter && cw == 0 && ccw == 0)
        return "With the angle limits no longer both 0 the servo leaves wheel mode: it stops "
               "turning and moves to its goal position again, between the limits.";
    return "";
}

// One name and a count, however many failed: three registers give the first name "and 2 more".
std::string unreadRegistersText(const std::vector<std::string>& names) {
    if (names.empty())
        return "";
    if (names.size() == 1)
        return names[0] + " could not be read; it shows -1.";
    return names[0] + " and " + std::to_string(names.size() - 1) +
           " more could not be read; they show -1.";
}

// Empty for a model of the AX family, whose table is the one shown; a null from modelByNumber()
// means the number is not in the panel's list.
std::string familyNote(int model) {
    const ax::Model* known = ax::modelByNumber(model);
    if (known && known->axFamily)
        return "";
    const std::string name = known ? std::string("The ") + known->name + " is not an AX or RX servo"
                                   : "Model " + std::to_string(model) + " is not one the panel knows";
    return name + ": past the registers every model shares, its table may differ from the "
                  "AX/RX table shown here.";
}

std::string listedAlarms(int status) {
    const std::string alarms = alarmText(status);
    return alarms.empty() ? "none" : alarms;
}

// When the gateway itself fails, the ids that stopped the scan are among the unclear ones. Advice
// to look for servos at those ids would mislead, so gaps are told only for a scan that completed
// or was cancelled.
bool scanEndSaysGaps(ScanEnd end, const ScanGaps& gaps) {
    return !gaps.empty() && (end == ScanEnd::COMPLETE || end == ScanEnd::CANCELLED);
}

// id is the one asked last; a completed scan does not mention it.
std::string scanEndText(ScanEnd end, int id, const std::vector<int>& found,
                        const ScanGaps& gaps) {
    const std::string gapWords = scanEndSaysGaps(end, gaps) ? gapsText(gaps) : "";
    const std::string at = std::to_string(id);
    const std::string foundText =
        found.empty() ? "no servo found" : "found " + servos(found.size()) + ": " + listed(found);
    // Set only for the three endings where the line or the gateway stopped the scan; the other two
    // return from inside the switch.
    std::string head;
    switch (end) {
    case ScanEnd::COMPLETE:
        // Shared ids mean that something did answer, though garbled, so the text must not claim
        // that nothing did.
        if (found.empty())
            return (gaps.shared.empty() ? "No servo answered." : "No servo answered clearly.") +
                   gapWords;
        return "Found " + servos(found.size()) + ": " + listed(found) + "." + gapWords;
    case ScanEnd::CANCELLED:
        return "Scan cancelled at id " + at + "; " + foundText + "." + gapWords;
    case ScanEnd::SILENT:
        head = "The gateway is not answering.";
        break;
    case ScanEnd::GARBLED:
        head = "Garbled replies from the gateway.";
        break;
    case ScanEnd::BUSY:
        head = std::string("Line busy: another program is using ") + gatewayDevicePath + ".";
        break;
    }
    // If nothing was found before the stop, the cause alone is told, without the id or a count.
    if (found.empty())
        return head;
    return head + " Scan stopped at id " + at + "; " + foundText + ".";
}
