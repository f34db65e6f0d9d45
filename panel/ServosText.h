// The Servos window's words: what each register's number means in its
// unit, its range, and how a scan ended. No GTK.
#ifndef SERVO_PANEL_SERVOSTEXT_H
#define SERVO_PANEL_SERVOSTEXT_H

#include <string>
#include <vector>

#include "ControlTable.h"

// What a register's meaning depends on besides its own number.
struct RegisterContext {
    int model = 12;          // the servo's model number: positions map to degrees by it
    bool wheelMode = false;  // both angle limits 0: speeds then have a direction
};

// A register's value in its unit ("150.1°", "1000000 bit/s", "CW 50 (5.6 rpm)",
// "Overload, Overheating"); "" for a plain number and for -1, a failed read.
std::string registerMeaning(const ax::Register& reg, int value, const RegisterContext& context);

// "EEPROM" or "RAM"; "R" or "RW".
const char* areaName(ax::Area area);
const char* accessName(ax::Access access);

// The values a write may give it, "0 – 1023".
std::string rangeText(const ax::Register& reg);

// The one rule for a number typed in either window: blanks (spaces and
// tabs) around it and a sign are fine, then decimal digits, and nothing
// else; the number must be in the register's range. Why the text is not
// sent, naming what it was typed for ("Goal position of servo 1"), or ""
// when it may be (and *value is set).
std::string typedNumberRefusal(const std::string& what, const ax::Register& reg,
                               const std::string& text, int* value);

// Why a value typed for a register of servo id is not sent, or "" when it
// may be (and *value is set): a register that is read-only, or the rule above.
std::string refusedValue(const ax::Register& reg, int id, const std::string& text, int* value);

// The register a write must keep in order with reg: the CW angle limit
// with the CCW one, the minimum voltage limit with the maximum; nullptr for
// the rest.
const ax::Register* pairedLimit(const ax::Register& reg);

// Why writing value to reg (one of a pair of limits) of servo id would leave
// the pair out of order: a CW angle limit above the CCW one, whose servo
// then takes no goal at all (both 0 is wheel mode, and in order), or a
// minimum voltage above the maximum. other is the paired register as the
// table last read it, negative when it was not: then the write waits for a
// table read. "" when it may go out.
std::string limitOrderRefusal(const ax::Register& reg, int id, int value, int other);

// What writing value to reg does to the servo's mode, given both angle
// limits as last read (negative when not): a sentence when the servo goes
// into wheel mode or out of it, else "".
std::string modeChangeText(const ax::Register& reg, int value, int cw, int ccw);

// After a table read, the registers that got no reply, by name, in table
// order: the first named and the rest counted, "Present Load and 2 more could
// not be read; they show -1."; "" when every one was read.
std::string unreadRegistersText(const std::vector<std::string>& names);

// "" for a model of the AX/RX family, whose table the window shows; for
// another, the line above the table that says its table may differ.
std::string familyNote(int model);

// A status byte's alarms as the servo list shows them: "none" when clean.
std::string listedAlarms(int status);

// How a scan ended.
enum class ScanEnd {
    COMPLETE,   // every id was asked
    CANCELLED,  // the user stopped it
    SILENT,     // three ids in a row got no reply at all from the gateway
    GARBLED,    // three ids in a row got replies that could not be read
    BUSY,       // another program kept the line
};

// What a scan could not tell: the ids whose ping got no usable reply (late
// or garbled, so a servo may be there), the servos found whose model
// number or firmware could not be read, and the ids where the gateway heard
// an answer on the bus that it could not read (0x80 with the Checksum flag):
// answered but unclear, as two servos at one id answer.
struct ScanGaps {
    std::vector<int> unclear;
    std::vector<int> unread;
    std::vector<int> shared;
    bool empty() const { return unclear.empty() && unread.empty() && shared.empty(); }
};

// Whether the words after a scan that ended so name its gaps: there are
// some, and it asked every id or was cancelled (a stop says why instead).
bool scanEndSaysGaps(ScanEnd end, const ScanGaps& gaps);

// The status line after a scan that ended at id (the last one asked) with
// the servos found: "Found 2 servos: 1, 2.", "No servo answered.", ...; a
// scan that asked every id or was cancelled says its gaps too.
std::string scanEndText(ScanEnd end, int id, const std::vector<int>& found,
                        const ScanGaps& gaps = {});

#endif
