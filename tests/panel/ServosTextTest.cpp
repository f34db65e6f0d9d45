// The Servos window's words: every unit's meaning, the range a write is held
// to, the note for a model outside the AX/RX family, and how a scan ended.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ControlTable.h"
#include "ServosText.h"

namespace {

// The lookup's pointer is dereferenced without a check, so each address given here must be one
// where a register starts. An address inside a two-byte register, or past the table, has no place
// in the rows below.
const ax::Register& reg(int address) { return *ax::registerStartingAt(address); }

// A register's meaning depends on its address, its raw value and the servo's context, so each row
// gives all three. Rows that repeat an address with another context show what the model or the
// mode alone changes.
TEST(ServosTextTest, EveryUnitInItsOwnWords) {
    // The first member is the model number, the second tells whether the servo is in wheel mode.
    // ax12 and wheel share model 12, so a different text for the same register and value comes
    // from the mode alone.
    const RegisterContext ax12{12, false}, wheel{12, true}, mx28{29, false}, ex106{107, false},
        unknown{999, false};
    // The expected texts follow from scaling the raw value. Positions run over the highest step,
    // not the count of steps: 512 * 300 / 1023 = 150.15, shown as 150.1, where dividing by 1024
    // would give 150.0. Baud rate 207 gives 2000000 / 208 = 9615, and return delay 250 counts 2 µs
    // each, so 500. Speeds and loads carry the direction in bit 10: 1074 is 1024 + 50, so CW 50.
    // Alarm 36 is 32 + 4, Overload and Overheating, listed from the highest bit down. An empty
    // meaning stands for a plain number, a value with no words, or a failed read.
    const struct {
        int address;
        int value;
        RegisterContext context;
        const char* meaning;
    } rows[] = {
        {ax::MODEL_NUMBER, 12, ax12, "AX-12/AX-12A"},
        {ax::MODEL_NUMBER, 320, ax12, "MX-106"},
        {ax::MODEL_NUMBER, 4242, ax12, "model 4242"},
        {ax::FIRMWARE_VERSION, 24, ax12, ""},
        {ax::ID, 7, ax12, ""},
        {ax::BAUD_RATE, 1, ax12, "1000000 bit/s"},
        {ax::BAUD_RATE, 16, ax12, "117647 bit/s"},  // 2000000 / 17, rounded
        {ax::BAUD_RATE, 207, ax12, "9615 bit/s"},
        {ax::BAUD_RATE, 0, ax12, "2000000 bit/s"},
        {ax::RETURN_DELAY_TIME, 250, ax12, "500 µs"},
        {ax::RETURN_DELAY_TIME, 0, ax12, "0 µs"},
        // Positions by the model: 1024 steps over 300 degrees, or 4096 over 360 or 250.92.
        {ax::GOAL_POSITION, 512, ax12, "150.1°"},
        {ax::PRESENT_POSITION, 1023, ax12, "300.0°"},
        {ax::PRESENT_POSITION, 2048, mx28, "180.0°"},
        {ax::PRESENT_POSITION, 4095, ex106, "250.9°"},
        {ax::PRESENT_POSITION, 512, unknown, "150.1°"},  // taken as AX/RX
        {ax::CW_ANGLE_LIMIT, 0, wheel, "0.0°: wheel mode"},
        {ax::CCW_ANGLE_LIMIT, 1023, ax12, "300.0°"},
        {ax::CW_COMPLIANCE_MARGIN, 1, ax12, "0.3°"},
        {ax::TEMPERATURE_LIMIT, 70, ax12, "70 °C"},
        {ax::PRESENT_TEMPERATURE, 35, ax12, "35 °C"},
        {ax::MIN_VOLTAGE_LIMIT, 60, ax12, "6.0 V"},
        {ax::PRESENT_VOLTAGE, 123, ax12, "12.3 V"},
        {ax::MAX_TORQUE, 1023, ax12, "100.0 %"},
        {ax::PUNCH, 32, ax12, "3.1 %"},
        {ax::STATUS_RETURN_LEVEL, 0, ax12, "answers PING only"},
        {ax::STATUS_RETURN_LEVEL, 1, ax12, "answers PING and reads"},
        {ax::STATUS_RETURN_LEVEL, 2, ax12, "answers every instruction"},
        {ax::STATUS_RETURN_LEVEL, 3, ax12, ""},
        {ax::ALARM_SHUTDOWN, 36, ax12, "Overload, Overheating"},
        {ax::ALARM_LED, 0, ax12, "none"},
        {ax::ALARM_LED, 127, ax12,
         "Instruction, Overload, Checksum, Range, Overheating, Angle limit, Input voltage"},
        {ax::LED, 1, ax12, "on"},
        {ax::TORQUE_ENABLE, 0, ax12, "off: the horn turns freely"},
        {ax::MOVING, 1, ax12, "moving"},
        {ax::REGISTERED, 1, ax12, "a registered write waits for ACTION"},
        {ax::LOCK, 1, ax12, "locked: EEPROM read-only until a reset"},
        {ax::LED, 5, ax12, ""},
        // A direction only where the mode has one: moving in wheel mode, always when present.
        {ax::MOVING_SPEED, 0, ax12, "0: top speed"},
        {ax::MOVING_SPEED, 512, ax12, "57.1 rpm"},
        {ax::MOVING_SPEED, 1074, wheel, "CW 50 (5.6 rpm)"},
        {ax::MOVING_SPEED, 50, wheel, "CCW 50 (5.6 rpm)"},
        {ax::MOVING_SPEED, 0, wheel, "0 rpm"},
        {ax::PRESENT_SPEED, 1074, ax12, "CW 50 (5.6 rpm)"},
        {ax::PRESENT_LOAD, 1024 + 256, ax12, "CW 25.0 %"},
        {ax::PRESENT_LOAD, 512, ax12, "CCW 50.0 %"},
        {ax::PRESENT_LOAD, 0, ax12, "0.0 %"},
        // A failed read means nothing.
        {ax::PRESENT_POSITION, -1, ax12, ""},
        {ax::BAUD_RATE, -1, ax12, ""},
    };
    for (const auto& row : rows) {
        // All rows fail on the same source line, so the trace adds the register's name and the
        // value to tell which one it was.
        SCOPED_TRACE(std::string(reg(row.address).name) + " " + std::to_string(row.value));
        EXPECT_EQ(row.meaning, registerMeaning(reg(row.address), row.value, row.context));
    }
}

// refusedValue does two jobs in one call: it returns the reason for a refusal, empty when the
// value may be sent, and hands the parsed number out through its last argument. Both are checked
// for each row.
TEST(ServosTextTest, AValueIsSentOnlyWhenItIsAWholeNumberInTheRegistersRange) {
    // The checks come in an order the texts reveal. A read-only register refuses even a
    // well-formed 5, and a number too long for an int is still reported as out of range, not as
    // malformed. Bounds are inclusive, and the lower one need not be 0: Punch refuses 31 because
    // it starts at 32. Blanks around a number are dropped, so " 1023 " is sent as 1023.
    const struct {
        int address;
        const char* text;
        int sent;  // -1: refused
        const char* refusal;
    } rows[] = {
        {ax::GOAL_POSITION, "512", 512, ""},
        {ax::GOAL_POSITION, " 1023 ", 1023, ""},
        {ax::GOAL_POSITION, "0", 0, ""},
        {ax::GOAL_POSITION, "1024", -1,
         "Goal Position of servo 3 takes 0 to 1023: 1024 is outside that range"},
        {ax::GOAL_POSITION, "-1", -1,
         "Goal Position of servo 3 takes 0 to 1023: -1 is outside that range"},
        {ax::PUNCH, "31", -1,
         "Punch of servo 3 takes 32 to 1023: 31 is outside that range"},
        {ax::ID, "254", -1, "ID of servo 3 takes 0 to 253: 254 is outside that range"},
        {ax::ID, "99999999999999999999", -1,
         "ID of servo 3 takes 0 to 253: 99999999999999999999 is outside that range"},
        {ax::GOAL_POSITION, "", -1, "Goal Position of servo 3: no number in the entry"},
        {ax::GOAL_POSITION, "12abc", -1,
         "Goal Position of servo 3: \"12abc\" is not a whole number"},
        {ax::GOAL_POSITION, "5.5", -1,
         "Goal Position of servo 3: \"5.5\" is not a whole number"},
        {ax::PRESENT_POSITION, "5", -1, "Present Position of servo 3 is read-only"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        // Set anew for each row, so that a number accepted in one row cannot pass for the result
        // of the next. A refused row expects -1 to be still here: a refusal that stored the 1024
        // it had parsed would fail.
        int value = -1;
        EXPECT_EQ(row.refusal, refusedValue(reg(row.address), 3, row.text, &value));
        EXPECT_EQ(row.sent, value);
    }
    // The range shown beside a register uses an en dash with a space on each side, and the same
    // bounds that the refusals above quote.
    EXPECT_EQ("0 – 1023", rangeText(reg(ax::GOAL_POSITION)));
    EXPECT_EQ("50 – 250", rangeText(reg(ax::MAX_VOLTAGE_LIMIT)));
}

// The main window's entries read by the same rule: a typo sends nothing
// rather than the number its first digits make.
TEST(ServosTextTest, ATypedNumberIsThatNumberOrNothingIsSent) {
    // The caller supplies the words that open the refusal, here in place of the register's own
    // name, so the main window can name its entry as it likes. Only the range comes from the
    // register.
    const std::string what = "Goal position of servo 1";
    // Begins with the closing quote of the quoted text: what + ": \"5l2" + notWhole reads as Goal
    // position of servo 1: "5l2" is not a whole number.
    const std::string notWhole = "\" is not a whole number";
    const std::string outside = " is outside that range";
    // The whole text must be one number: an optional sign, then ASCII digits, with spaces and tabs
    // allowed only around it. Quotes in a refusal are tidied: outer blanks go, a newline becomes a
    // space, and at most 24 characters are kept before the ellipsis. In the last row 23 digits and
    // the first é make 24 characters but 25 bytes, so a cut at 24 bytes would split the é. 66036
    // has 500 as its low 16 bits, a valid position, so the range must be checked before any
    // narrowing. The literal "\xc2\xa0" "512" is in two pieces because a hex escape would swallow
    // the digits after it.
    const struct {
        int address;
        const char* text;
        int sent;  // -1: refused
        std::string refusal;
    } rows[] = {
        {ax::GOAL_POSITION, "512", 512, ""},
        {ax::GOAL_POSITION, "\t 512  ", 512, ""},
        {ax::GOAL_POSITION, "+512", 512, ""},
        {ax::GOAL_POSITION, "-0", 0, ""},
        {ax::GOAL_POSITION, "0001023", 1023, ""},
        {ax::MOVING_SPEED, "2047", 2047, ""},  // wheel mode's direction bit with 1023
        // Typos that once sent what their first digits make.
        {ax::GOAL_POSITION, "5l2", -1, what + ": \"5l2" + notWhole},
        {ax::GOAL_POSITION, "1O23", -1, what + ": \"1O23" + notWhole},
        {ax::GOAL_POSITION, " 42abc", -1, what + ": \"42abc" + notWhole},
        {ax::GOAL_POSITION, "0x1F", -1, what + ": \"0x1F" + notWhole},
        {ax::GOAL_POSITION, "5 12", -1, what + ": \"5 12" + notWhole},
        {ax::GOAL_POSITION, "+ 5", -1, what + ": \"+ 5" + notWhole},
        {ax::GOAL_POSITION, "--5", -1, what + ": \"--5" + notWhole},
        {ax::GOAL_POSITION, "-", -1, what + ": \"-" + notWhole},
        // Digits of other scripts, and a blank that is not a space or a tab.
        {ax::GOAL_POSITION, "\xef\xbc\x95\xef\xbc\x91\xef\xbc\x92", -1,
         what + ": \"\xef\xbc\x95\xef\xbc\x91\xef\xbc\x92" + notWhole},
        {ax::GOAL_POSITION, "\xc2\xa0" "512", -1, what + ": \"\xc2\xa0" "512" + notWhole},
        {ax::GOAL_POSITION, "5\n12", -1, what + ": \"5 12" + notWhole},
        // Once sent as their low 16 bits.
        {ax::GOAL_POSITION, "66036", -1, what + " takes 0 to 1023: 66036" + outside},
        {ax::GOAL_POSITION, "-1", -1, what + " takes 0 to 1023: -1" + outside},
        {ax::MOVING_SPEED, "2048", -1, what + " takes 0 to 2047: 2048" + outside},
        {ax::GOAL_POSITION, "99999999999999999999999999999", -1,
         what + " takes 0 to 1023: 999999999999999999999999…" + outside},
        {ax::GOAL_POSITION, "", -1, what + ": no number in the entry"},
        {ax::GOAL_POSITION, " \t ", -1, what + ": no number in the entry"},
        // A long text is quoted cut short, between two characters.
        {ax::GOAL_POSITION, "12345678901234567890123\xc3\xa9\xc3\xa9 and on", -1,
         what + ": \"12345678901234567890123\xc3\xa9…" + notWhole},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        // Starts at -1 in each row, which is also what a refused row expects to find afterwards.
        int value = -1;
        EXPECT_EQ(row.refusal, typedNumberRefusal(what, reg(row.address), row.text, &value));
        EXPECT_EQ(row.sent, value);
    }
}

// A write that would leave CW above CCW (or the minimum voltage above the
// maximum) is refused against the paired register as last read.
TEST(ServosTextTest, LimitsOutOfOrderAreRefused) {
    // The ending for the angle pair; the voltage pair has its own below, since a reversed order
    // has a different consequence there.
    const std::string noGoal = " as last read: the servo would take no goal position at all, and "
                               "every move would fail with Angle limit";
    const std::string noVoltage = " as last read: no voltage would lie between the limits, and "
                                  "every reply would carry the Input voltage alarm";
    // The order of two writes matters when going to wheel mode: CCW 0 is refused while CW is still
    // 1, but passes once CW is 0. Voltage refusals give the raw value and the volts, 150 as 15.0
    // V. Any negative paired value means not read, so -1 and -2 are both refused with a request to
    // refresh, while a register without a pair ignores it.
    const struct {
        int address;
        int value;
        int other;  // the paired register as last read; negative: not read
        std::string refusal;
    } rows[] = {
        {ax::CW_ANGLE_LIMIT, 200, 800, ""},
        {ax::CW_ANGLE_LIMIT, 800, 800, ""},
        {ax::CW_ANGLE_LIMIT, 0, 0, ""},  // wheel mode
        {ax::CCW_ANGLE_LIMIT, 0, 0, ""},
        {ax::CW_ANGLE_LIMIT, 900, 800,
         "CW Angle Limit of servo 4: 900 is above its CCW Angle Limit, 800" + noGoal},
        {ax::CCW_ANGLE_LIMIT, 100, 200,
         "CCW Angle Limit of servo 4: 100 is below its CW Angle Limit, 200" + noGoal},
        {ax::CCW_ANGLE_LIMIT, 0, 1, "CCW Angle Limit of servo 4: 0 is below its CW Angle Limit, 1" + noGoal},
        {ax::MIN_VOLTAGE_LIMIT, 140, 140, ""},
        {ax::MIN_VOLTAGE_LIMIT, 150, 140,
         "Min Voltage Limit of servo 4: 150 (15.0 V) is above its Max Voltage Limit, 140 "
         "(14.0 V)" + noVoltage},
        {ax::MAX_VOLTAGE_LIMIT, 55, 60,
         "Max Voltage Limit of servo 4: 55 (5.5 V) is below its Min Voltage Limit, 60 (6.0 V)" +
             noVoltage},
        // What the table could not read is not guessed at.
        {ax::CW_ANGLE_LIMIT, 10, -1,
         "CW Angle Limit of servo 4: its CCW Angle Limit was not read, so the panel cannot tell "
         "whether 10 lies above it: refresh the table, then write again"},
        {ax::MAX_VOLTAGE_LIMIT, 140, -2,
         "Max Voltage Limit of servo 4: its Min Voltage Limit was not read, so the panel cannot "
         "tell whether 140 lies below it: refresh the table, then write again"},
        {ax::GOAL_POSITION, 1023, -1, ""},  // no pair
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.address) + " <- " + std::to_string(row.value));
        EXPECT_EQ(row.refusal, limitOrderRefusal(reg(row.address), 4, row.value, row.other));
    }
}

// modeChangeText compares the mode before the write with the mode after it, and speaks only when
// they differ. Wheel mode is the state where both angle limits are 0.
TEST(ServosTextTest, TheQuestionSaysWhenAWriteChangesTheServosMode) {
    const std::string into = "With both angle limits 0 the servo goes into wheel mode: it turns "
                             "endlessly at its moving speed and no longer moves to a goal position.";
    const std::string outOf = "With the angle limits no longer both 0 the servo leaves wheel "
                              "mode: it stops turning and moves to its goal position again, "
                              "between the limits.";
    // cw and ccw are the limits before the write; the new value takes the place of the one at
    // address. Writing CW 0 over 5 with CCW 0 goes from (5, 0) to (0, 0), so the servo enters
    // wheel mode. Writing CW 0 over (0, 0) changes nothing and asks nothing, and neither does a
    // write to a register that is no angle limit.
    const struct {
        int address;
        int value;
        int cw, ccw;  // as last read
        std::string text;
    } rows[] = {
        {ax::CCW_ANGLE_LIMIT, 0, 0, 1023, into},
        {ax::CW_ANGLE_LIMIT, 0, 5, 0, into},
        {ax::CCW_ANGLE_LIMIT, 1023, 0, 0, outOf},
        {ax::CW_ANGLE_LIMIT, 0, 0, 0, ""},  // wheel mode still
        {ax::CW_ANGLE_LIMIT, 10, 0, 1023, ""},  // joint mode still
        {ax::MOVING_SPEED, 0, 0, 0, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.address) + " <- " + std::to_string(row.value));
        EXPECT_EQ(row.text, modeChangeText(reg(row.address), row.value, row.cw, row.ccw));
    }
}

TEST(ServosTextTest, ATableReadNamesTheRegistersItCouldNotRead) {
    // An empty list gives an empty text, so a full read adds no sentence.
    EXPECT_EQ("", unreadRegistersText({}));
    EXPECT_EQ("Present Load could not be read; it shows -1.", unreadRegistersText({"Present Load"}));
    // Past one name, only the first is written out and the rest are counted: three registers give
    // one name and "2 more", with the verb in the plural.
    EXPECT_EQ("Present Load and 2 more could not be read; they show -1.",
              unreadRegistersText({"Present Load", "Present Voltage", "Moving"}));
}

TEST(ServosTextTest, OnlyAModelOutsideTheAxRxFamilyGetsTheNote) {
    // The model is streamed into the failure message, since the loop's checks share one line.
    for (int model : {12, 18, 300, 10, 24, 28, 64})
        EXPECT_EQ("", familyNote(model)) << model;
    EXPECT_EQ("The MX-28 is not an AX or RX servo: past the registers every model shares, its "
              "table may differ from the AX/RX table shown here.",
              familyNote(29));
    // find returns 0 only when the text begins with these words, so the rest of the note is left
    // open. A text without them gives npos and fails.
    EXPECT_EQ(0u, familyNote(107).find("The EX-106+ is not an AX or RX servo: "));
    // A number with no known name is quoted as it stands, in a sentence of its own.
    EXPECT_EQ(0u, familyNote(4242).find("Model 4242 is not one the panel knows: "));
}

TEST(ServosTextTest, TheScansLastWords) {
    const std::vector<int> none, one = {1}, three = {1, 2, 200};
    // The id appears only where the scan ended early: a complete scan leaves 253 out. A silent
    // gateway with nothing found gets the bare sentence, while the row with a servo found adds
    // where the scan stopped and what it had found by then.
    const struct {
        ScanEnd end;
        int id;
        std::vector<int> found;
        const char* text;
    } rows[] = {
        {ScanEnd::COMPLETE, 253, {1, 2}, "Found 2 servos: 1, 2."},
        {ScanEnd::COMPLETE, 253, three, "Found 3 servos: 1, 2, 200."},
        {ScanEnd::COMPLETE, 253, one, "Found 1 servo: 1."},
        {ScanEnd::COMPLETE, 253, none, "No servo answered."},
        {ScanEnd::CANCELLED, 57, one, "Scan cancelled at id 57; found 1 servo: 1."},
        {ScanEnd::CANCELLED, 0, none, "Scan cancelled at id 0; no servo found."},
        {ScanEnd::SILENT, 2, none, "The gateway is not answering."},
        {ScanEnd::SILENT, 60, one,
         "The gateway is not answering. Scan stopped at id 60; found 1 servo: 1."},
        {ScanEnd::GARBLED, 2, none, "Garbled replies from the gateway."},
        {ScanEnd::BUSY, 0, none, "Line busy: another program is using /dev/ttyUSB0."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        // Called without gaps here, so these rows fix the text that has no sentence about unclear,
        // unread or shared ids.
        EXPECT_EQ(row.text, scanEndText(row.end, row.id, row.found));
    }
    // What a scan could not tell is said after a whole or cancelled scan;
    // after one that stopped, its stop says it.
    std::vector<int> many;
    // Ids 3 to 14 make twelve, more than the text lists: it names the first five, then an
    // ellipsis, with the full count in front.
    for (int id = 3; id < 15; ++id)
        many.push_back(id);
    // The three lists in each ScanGaps are, in order, ids with no usable reply, servos whose model
    // or firmware could not be read, and ids that answered garbled. Their sentences come in that
    // same order, each with its own singular and plural. The silent row has five unclear ids and
    // mentions none of them.
    const struct {
        ScanEnd end;
        ScanGaps gaps;
        const char* text;
    } gapRows[] = {
        {ScanEnd::COMPLETE, {{17}, {}, {}},
         "Found 1 servo: 1. No usable reply for id 17: scan again to see whether a servo is "
         "there."},
        {ScanEnd::COMPLETE, {many, {1}, {}},
         "Found 1 servo: 1. No usable reply for 12 ids (3, 4, 5, 6, 7, ...): "
         "scan again to see whether servos are there. The model or firmware of servo 1 could not "
         "be read (-1)."},
        {ScanEnd::CANCELLED, {{2, 40}, {}, {}},
         "Scan cancelled at id 57; found 1 servo: 1. No usable reply for 2 ids (2, 40): scan "
         "again to see whether servos are there."},
        {ScanEnd::SILENT, {{2, 40, 57, 58, 59}, {}, {}},
         "The gateway is not answering. Scan stopped at id 57; found 1 servo: 1."},
        // An answer the gateway could not read: two servos at one id.
        {ScanEnd::COMPLETE, {{}, {}, {1}},
         "Found 1 servo: 1. Id 1 answered, but garbled: two servos may share that id."},
        {ScanEnd::CANCELLED, {{9}, {}, {3, 4}},
         "Scan cancelled at id 57; found 1 servo: 1. No usable reply for id 9: scan again to see "
         "whether a servo is there. Ids 3, 4 answered, but garbled: two servos may share each of "
         "those ids."},
    };
    for (const auto& row : gapRows) {
        SCOPED_TRACE(row.text);
        // Id 57 and the one found servo are the same for all rows, so the differences in text come
        // from the end and the gaps alone.
        EXPECT_EQ(row.text, scanEndText(row.end, 57, one, row.gaps));
    }
    // With nothing found but a garbled answer, the opening must not claim that no servo answered,
    // so it gains the word "clearly".
    EXPECT_EQ("No servo answered clearly. Id 1 answered, but garbled: two servos may share that id.",
              scanEndText(ScanEnd::COMPLETE, 253, none, ScanGaps{{}, {}, {1}}));
    EXPECT_EQ("none", listedAlarms(0));
    // 0x24 is 32 + 4, the same two flags as the alarm value 36 in the register rows.
    EXPECT_EQ("Overload, Overheating", listedAlarms(0x24));
}

}  // namespace
