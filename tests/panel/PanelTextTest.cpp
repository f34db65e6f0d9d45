// The status line composed from what an action heard, and the panel's other
// words: alarms, readings in their units, hints for a lost line.
#include <gtest/gtest.h>

#include <errno.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "ActionLog.h"
#include "NextSteps.h"
#include "PanelText.h"
#include "RootCommand.h"

namespace {

// One step of an action: a request to a servo, or a report heard.
struct Step {
    // Tells the two kinds apart: replay() passes only the servo on for a request, and the other
    // fields for a report.
    bool request;
    int servo;
    Trouble trouble;
    // The servo's status byte, with 0 for no error; it has meaning only in reports of
    // SERVO_STATUS.
    int status;
    const char* line;
    // An errno value, or 0 where the report carries none.
    int error;
};

// The NOTE is a mere filler, since replay() does not look at the trouble of a request.
Step ask(int servo) { return {true, servo, Trouble::NOTE, 0, "", 0}; }
Step status(int servo, int byte) { return {false, servo, Trouble::SERVO_STATUS, byte, "", 0}; }
Step heard(Trouble trouble, const char* line = "", int error = 0) {
    return {false, -1, trouble, 0, line, error};
}

const char timeoutLine[] = "DxComm Error: Timeout on GATEWAY communication line!";

Report heardReport(Trouble trouble, const char* line) { return Report{trouble, line, -1, 0, 0}; }

// Order matters: a report counts towards the request made last before it, and one heard before the
// first request belongs to none.
ActionLog replay(const std::vector<Step>& steps) {
    ActionLog log;
    for (const Step& s : steps) {
        if (s.request)
            log.request(s.servo);
        else
            log.hear(Report{s.trouble, s.line, s.servo, s.status, s.error});
    }
    return log;
}

// A telemetry refresh: two pings, then four reads from each servo; each
// request answered by reply(servo, n) steps.
template <typename Reply>
std::vector<Step> refresh(Reply reply) {
    std::vector<Step> steps;
    // The servo asked by each of the ten requests, five to each servo. The messages that say "of
    // 10 requests" rest on this length.
    const int servos[] = {1, 2, 1, 1, 1, 1, 2, 2, 2, 2};
    for (int n = 0; n < 10; ++n) {
        steps.push_back(ask(servos[n]));
        for (const Step& s : reply(servos[n], n))
            steps.push_back(s);
    }
    return steps;
}

// Repeats of the same trouble are one problem, and further kinds are only counted. With servo 1 in
// alarm and servo 2 absent on all their requests, ten reports make two problems: the first is
// named and "1 more problem." follows.
TEST(ActionLogTest, StatusLineNamesTheFirstProblemAndCountsTheRest) {
    struct Row {
        const char* what;
        std::vector<Step> steps;
        // Text about what happened after the requests; it is put behind the message, as the last
        // row shows.
        const char* afterwards;
        std::string expected;
    };
    const std::vector<Row> rows = {
        {"all answered", refresh([](int s, int) { return std::vector<Step>{status(s, 0)}; }), "",
         "Telemetry read from both servos."},
        {"silent gateway",
         refresh([](int, int) { return std::vector<Step>{heard(Trouble::GATEWAY_TIMEOUT, timeoutLine)}; }),
         "", "The gateway is not answering (10 of 10 requests timed out)."},
        // Replies that came after their exchanges gave up: not a dead gateway.
        {"late gateway",
         refresh([](int, int n) {
             // Every request times out, and from the second on a dropped late reply is heard as
             // well. That makes nine late replies to ten timeouts, and the line still speaks of 10
             // of 10 requests.
             std::vector<Step> steps{heard(Trouble::GATEWAY_TIMEOUT, timeoutLine)};
             // The late reply goes in front of the timeout because leftover characters turn up at
             // the start of the next exchange, before that one times out in its turn.
             if (n > 0)
                 steps.insert(steps.begin(), heard(Trouble::LATE_REPLY, "DevCommUsb: dropped 16 "
                                                   "characters that came after the reply timer"));
             return steps;
         }),
         "", "The gateway answers too late (10 of 10 requests timed out; their replies came after "
             "the 100 ms limit)."},
        {"some timeouts",
         refresh([](int s, int n) {
             // The two pings and the first read of servo 1 time out, and the other seven requests
             // are answered: 3 of 10.
             return n < 3 ? std::vector<Step>{heard(Trouble::GATEWAY_TIMEOUT, timeoutLine)}
                          : std::vector<Step>{status(s, 0)};
         }),
         "", "The gateway did not answer in time (3 of 10 requests timed out)."},
        {"servo 2 absent", refresh([](int s, int) { return std::vector<Step>{status(s, s == 2 ? 0x80 : 0)}; }),
         "", "Servo 2 did not answer."},
        {"servo 2 absent once",
         {ask(2), status(2, 0x80), ask(2), status(2, 0)}, "", "Servo 2 did not answer 1 of its 2 requests."},
        // An alarm first, then the absent servo: the first named, the other counted.
        {"alarm and absent servo",
         refresh([](int s, int) { return std::vector<Step>{status(s, s == 2 ? 0x80 : 0x24)}; }), "",
         "Servo 1 reports errors: Overload, Overheating. 1 more problem."},
        {"a goal out of range", {ask(1), status(1, 0), ask(1), status(1, 0x08)}, "",
         "Servo 1 reports an error: Range."},
        // A rejected frame is reported, then the exchange's timeout: one problem.
        {"garbled reply",
         {ask(1), heard(Trouble::BAD_REPLY, "Checksum failed"),
          heard(Trouble::BAD_REPLY, "DxComm: Invalid data in packet received from instruction PING"),
          ask(1), status(1, 0)},
         "", "Garbled replies from the gateway (1 of 2 requests)."},
        // Cut short, then the exchange's timeout: one problem, named for the write.
        {"a write the line did not take",
         {ask(1), heard(Trouble::WRITE_FAILED,
                        "DevCommUsb: failed writing to comm channel should send 12, sent 5"),
          heard(Trouble::GATEWAY_TIMEOUT, timeoutLine), ask(1), status(1, 0)},
         "", "Could not write to the line (1 of 2 requests)."},
        {"entry without a number",
         {heard(Trouble::ENTRY, "servo-panel: Goal position of servo 1: no number in the entry")}, "",
         "Goal position of servo 1: no number in the entry; nothing sent."},
        {"both entries without a number",
         {heard(Trouble::ENTRY, "servo-panel: Goal position of servo 1: no number in the entry"),
          heard(Trouble::ENTRY, "servo-panel: Goal position of servo 2: no number in the entry")},
         "", "Goal position of servo 1: no number in the entry; nothing sent. 1 more problem."},
        {"line busy", {heard(Trouble::LINE_BUSY, "line busy: another program is using /dev/ttyUSB0")}, "",
         "Line busy: another program is using /dev/ttyUSB0."},
        {"a line call failing", {heard(Trouble::NOTE, "CommChannel::setNewSettings(): tcsetattr()", EIO),
                                 ask(1), status(1, 0)},
         "", "Trouble with the line: Input/output error."},
        // Lines that go with another report add nothing of their own.
        {"companion lines", {ask(1), heard(Trouble::NOTE, "DxComm -> Error on returned packet: Range error"),
                             status(1, 0x08)},
         "", "Servo 1 reports an error: Range."},
        {"with what happened afterwards", {ask(1), status(1, 0x80), ask(1), status(1, 0x80)},
         "The LED toggle is back to off.", "Servo 1 did not answer. The LED toggle is back to off."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // The first argument is the success text, which shows only when the log holds no problem.
        EXPECT_EQ(row.expected,
                  replay(row.steps).statusText("Telemetry read from both servos.", row.afterwards));
    }
}

TEST(ActionLogTest, EveryProblemIsListedOnceInOrder) {
    // Servo 2 is absent on both of its requests, which gives one entry without a count. The
    // timeout is one of three requests in all, as the entry trouble came before any request was
    // made.
    ActionLog log = replay({heard(Trouble::ENTRY, "servo-panel: Turning speed of servo 1: no number in the entry"),
                            ask(2), status(2, 0x80), ask(1), heard(Trouble::GATEWAY_TIMEOUT, timeoutLine),
                            ask(2), status(2, 0x80)});
    // The order is that in which each problem was first heard, and the entries are the full
    // sentences of the status line.
    EXPECT_EQ((std::vector<std::string>{
                  "Turning speed of servo 1: no number in the entry; nothing sent.",
                  "Servo 2 did not answer.",
                  "The gateway did not answer in time (1 of 3 requests timed out)."}),
              log.problems());
}

// Failed: the servo cannot have carried it out. Unanswered: the gateway
// gave no usable reply at all, which an absent servo's is not.
TEST(ActionLogTest, LastRequestFailsOnlyWhenTheServoCannotHaveCarriedItOut) {
    struct Row {
        const char* what;
        std::vector<Step> heardAfter;
        bool failed;
        bool answered;
    };
    const Row rows[] = {
        {"clean status", {status(1, 0)}, false, true},
        {"nothing heard (no listener, or a write's unreadable reply)", {}, false, true},
        {"no reply", {heard(Trouble::GATEWAY_TIMEOUT, timeoutLine)}, true, false},
        {"not written", {heard(Trouble::WRITE_FAILED, "DevCommUsb: short write")}, true, false},
        {"garbled reply", {heard(Trouble::BAD_REPLY, "Checksum failed")}, true, false},
        {"servo absent", {status(1, 0x80)}, true, true},
        {"range error", {status(1, 0x08)}, true, true},
        {"instruction error", {status(1, 0x40)}, true, true},
        {"overheating and overload: done all the same", {status(1, 0x24)}, false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::vector<Step> steps = {ask(1), heard(Trouble::GATEWAY_TIMEOUT, timeoutLine), ask(1)};
        steps.insert(steps.end(), row.heardAfter.begin(), row.heardAfter.end());
        EXPECT_EQ(row.failed, replay(steps).lastRequestFailed());
        EXPECT_EQ(row.answered, replay(steps).lastRequestAnswered());
    }
    EXPECT_FALSE(ActionLog().lastRequestAnswered());  // none made

    // A probe that finds no servo there found what it asked: no problem.
    ActionLog probed;
    probed.probe(7);
    probed.hear(Report{Trouble::SERVO_STATUS, "", 7, 0x80, 0});
    EXPECT_TRUE(probed.lastRequestFailed());
    EXPECT_TRUE(probed.lastRequestAnswered());
    EXPECT_EQ("", probed.statusText("", ""));
    probed.probe(8);
    probed.hear(heardReport(Trouble::GATEWAY_TIMEOUT, timeoutLine));
    EXPECT_FALSE(probed.lastRequestAnswered());
    EXPECT_EQ("The gateway did not answer in time (1 of 2 requests timed out).",
              probed.statusText("", ""));
}

// The tooltip lists what to check, and asks who else has the line open only
// when a check names them.
TEST(NextStepsTest, TheStatusLinesTooltipSaysWhatToCheck) {
    const auto silent = [](int, int) {
        return std::vector<Step>{heard(Trouble::GATEWAY_TIMEOUT, timeoutLine)};
    };
    const auto servo2Absent = [](int s, int) { return std::vector<Step>{status(s, s == 2 ? 0x80 : 0)}; };
    const auto noneAnswers = [](int s, int) { return std::vector<Step>{status(s, 0x80)}; };
    LineUsers cat;
    cat.holders = {{4242, "cat"}};
    cat.modemManagers = {{812, "ModemManager"}};
    LineUsers hidden;
    hidden.partial = true;
    LineUsers simulator;
    simulator.servers = {{77, "gateway-sim"}};
    struct Row {
        const char* what;
        std::vector<Step> steps;
        LineUsers users;
        std::vector<std::string> words;  // in the tooltip, in this order; none: no tooltip
    };
    const std::vector<Row> rows = {
        {"a silent gateway, a program reading the line and a modem manager", refresh(silent), cat,
         {"The gateway is not answering (10 of 10 requests timed out).\n\nCheck:\n",
          "• that the gateway is switched on, and its cable to the adapter;\n",
          "• its rate: the panel talks at 115200 baud, 8N1;\n",
          "• another program that has /dev/ttyUSB0 open, which takes the replies before the "
          "panel does: cat (PID 4242) has it open;\n",
          "• ModemManager (PID 812), which probes the serial lines it finds: " +
              rootCommand("systemctl stop ModemManager") + " while you work."}},
        {"no other program seen", refresh(silent), LineUsers{}, {"does: none has."}},
        {"another user's programs hidden", refresh(silent), hidden,
         {"does: none this user can see (" + rootCommand("fuser -v /dev/ttyUSB0") + " shows all)."}},
        {"a simulator plays the gateway", refresh(silent), simulator,
         {"/dev/ttyUSB0 is a pseudo-terminal of gateway-sim (PID 77), a program on this machine."}},
        {"the live view switched off by a silent gateway",
         {heard(Trouble::LIVE_STOPPED, liveStoppedSilent)}, cat,
         {"Live view stopped: the gateway is not answering.\n\nCheck:\n", "cat (PID 4242)"}},
        {"a servo not answering", refresh(servo2Absent), cat,
         {"Servo 2 did not answer.\n\nFor servo 2, check:\n• its id: it must be set to 2;\n"
          "• its rate: the one the gateway's bus runs at;\n"
          "• its power, and its cable to the gateway.\n"
          "Scan in the Servos window lists the servos that answer, by id; the panel asks for 1 "
          "and 2."}},
        {"neither servo answering", refresh(noneAnswers), cat,
         {"For servos 1 and 2, check:\n• their ids: they must be set to 1 and 2;"}},
        {"the line held by another program",
         {heard(Trouble::LINE_BUSY, "line busy: another program is using /dev/ttyUSB0")}, cat,
         {"Line busy: another program is using /dev/ttyUSB0.\n\nHolding /dev/ttyUSB0: cat (PID 4242)."}},
        {"the line held by a program not seen",
         {heard(Trouble::LINE_BUSY, "line busy: another program is using /dev/ttyUSB0")}, hidden,
         {"is not one this user can see (" + rootCommand("fuser -v /dev/ttyUSB0") + " names it)."}},
        // Two problems and no next steps: the list alone, as before.
        {"several problems without checks",
         {heard(Trouble::ENTRY, "servo-panel: Goal position of servo 1: no number in the entry"),
          heard(Trouble::ENTRY, "servo-panel: Goal position of servo 2: no number in the entry")},
         cat,
         {"Goal position of servo 1: no number in the entry; nothing sent.\n"
          "Goal position of servo 2: no number in the entry; nothing sent."}},
        {"all answered", refresh([](int s, int) { return std::vector<Step>{status(s, 0)}; }), cat, {}},
        {"one problem without checks", {ask(1), heard(Trouble::BAD_REPLY, "Checksum failed")}, cat, {}},
        // Replies that come late are no silent gateway, nor a reader taking them.
        {"a late gateway",
         refresh([](int, int n) {
             std::vector<Step> steps{heard(Trouble::GATEWAY_TIMEOUT, timeoutLine)};
             if (n > 0)
                 steps.insert(steps.begin(), heard(Trouble::LATE_REPLY, "DevCommUsb: dropped"));
             return steps;
         }),
         cat, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        int asked = 0;
        const std::string tooltip = statusTooltip(replay(row.steps), [&] {
            ++asked;
            return row.users;
        });
        if (row.words.empty()) {
            EXPECT_EQ("", tooltip);
        }
        size_t at = 0;
        for (const std::string& words : row.words) {
            const size_t found = tooltip.find(words, at);
            EXPECT_NE(std::string::npos, found) << words << "\nin:\n" << tooltip;
            at = found == std::string::npos ? at : found + words.size();
        }
        const bool named = tooltip.find("Check:") != std::string::npos ||
                           tooltip.find("Holding") != std::string::npos ||
                           tooltip.find("fuser") != std::string::npos;
        EXPECT_EQ(named ? 1 : 0, asked);
    }
}

TEST(NextStepsTest, TheMessageBeforeClosingNamesTheOtherProgramsOnTheLine) {
    LineUsers users;
    EXPECT_EQ("", lineUsersWords(users));
    users.holders = {{4242, "cat"}, {99, "minicom"}};
    EXPECT_EQ("Also open on /dev/ttyUSB0: cat (PID 4242) and minicom (PID 99).", lineUsersWords(users));
    users.modemManagers = {{812, "ModemManager"}};
    EXPECT_EQ("Also open on /dev/ttyUSB0: cat (PID 4242) and minicom (PID 99). ModemManager "
              "(PID 812) is running, which probes the serial lines it finds.",
              lineUsersWords(users));
}

TEST(NextStepsTest, AScanThatFoundTheLineSilentGarbledOrBusyOrMissedRepliesSaysWhatToCheck) {
    LineUsers cat;
    cat.holders = {{4242, "cat"}};
    const auto users = [&] { return cat; };
    const ScanGaps none, missed{{5}, {}, {}}, shared{{}, {}, {1}};
    const struct {
        ScanEnd end;
        ScanGaps gaps;
        std::vector<const char*> words;  // none: no tooltip
    } rows[] = {
        {ScanEnd::SILENT, none, {"that the gateway is switched on"}},
        {ScanEnd::GARBLED, none, {"its rate: the panel talks at 115200 baud"}},
        {ScanEnd::BUSY, none, {"Holding /dev/ttyUSB0: cat (PID 4242)."}},
        {ScanEnd::COMPLETE, none, {}},
        {ScanEnd::CANCELLED, none, {}},
        {ScanEnd::COMPLETE, missed, {"cat (PID 4242) has it open"}},
        {ScanEnd::CANCELLED, missed, {"that the gateway is switched on"}},
        {ScanEnd::COMPLETE, shared,
         {"Two servos at one id answer together, and neither is understood:\n"
          "• connect one of them at a time and scan again;\n"
          "• give each its own id (ID in its control table); a new servo comes as servo 1."}},
        {ScanEnd::COMPLETE, {{5}, {}, {1}}, {"that the gateway is switched on", "Two servos"}},
    };
    for (const auto& row : rows) {
        const std::string tip = scanEndChecks(row.end, users, row.gaps);
        SCOPED_TRACE(tip);
        if (row.words.empty()) {
            EXPECT_EQ("", tip);
        }
        for (const char* words : row.words)
            EXPECT_NE(std::string::npos, tip.find(words)) << words;
    }
}

TEST(PanelTextTest, AlarmsInTheProtocolsWordsHighestBitFirst) {
    const struct {
        int status;
        const char* text;
    } rows[] = {
        {0x00, ""},
        {0x24, "Overload, Overheating"},
        {0x02, "Angle limit"},
        {0x08, "Range"},
        {0x7F, "Instruction, Overload, Checksum, Range, Overheating, Angle limit, Input voltage"},
        {0x80, "Not answering"},
        // A status from the servo, with its flags and no value.
        {0x90, "No value: Checksum"},
        {0xA4, "No value: Overload, Overheating"},
        {0xFF, "No value: Instruction, Overload, Checksum, Range, Overheating, Angle limit, "
               "Input voltage"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.status);
        EXPECT_EQ(row.text, alarmText(row.status));
    }
}

TEST(PanelTextTest, ReadingsInTheirUnits) {
    EXPECT_EQ("CCW 50 (5.6 rpm)", speedText(50));
    EXPECT_EQ("CW 50 (5.6 rpm)", speedText(1074));  // bit 10: the other way
    EXPECT_EQ("CW 1023 (114.0 rpm)", speedText(2047));
    EXPECT_EQ("0 rpm", speedText(0));
    EXPECT_EQ("0 rpm", speedText(1024));
    EXPECT_EQ("", speedText(-1));
    EXPECT_EQ("0: top speed", movingSpeedText(0, false));
    EXPECT_EQ("0 rpm", movingSpeedText(0, true));
    EXPECT_EQ("CW 50 (5.6 rpm)", movingSpeedText(1074, true));
    EXPECT_EQ("CCW 100 (11.1 rpm)", movingSpeedText(100, true));
    // Joint mode: a pace towards the goal, no direction.
    EXPECT_EQ("100 (11.1 rpm)", movingSpeedText(100, false));
    EXPECT_EQ("1023 (114.0 rpm)", movingSpeedText(1023, false));
    EXPECT_EQ("CW 100 (11.1 rpm)", movingSpeedText(1124, false));
    EXPECT_EQ("", movingSpeedText(-1, false));
    EXPECT_EQ("off", torqueText(0));
    EXPECT_EQ("on", torqueText(1));
    EXPECT_EQ("", torqueText(-1));
    EXPECT_EQ("", torqueText(2));
    EXPECT_EQ("0.0°", positionText(0));
    EXPECT_EQ("150.1°", positionText(512));
    EXPECT_EQ("300.0°", positionText(1023));
    EXPECT_EQ("", positionText(-1));
    EXPECT_EQ("12.0 V", voltageText(120));
    EXPECT_EQ("9.5 V", voltageText(95));
    EXPECT_EQ("", voltageText(-1));
}

TEST(PanelTextTest, HintForEachCommonCauseOfALostLine) {
    const struct {
        int error;
        std::string words;
    } rows[] = {
        {ENOENT, "plugged in"}, {ENODEV, "plugged in"}, {ENXIO, "plugged in"},
        {EACCES, "dialout group"}, {EPERM, "log out and in again"},
        {EACCES, rootCommand("usermod -aG dialout " + loginName())},
        {EBUSY, "Something else holds /dev/ttyUSB0"},
        {EIO, "unplugged"}, {0, "unplugged"},  // 0: end of input
        {ENOTTY, "not a serial line"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.error);
        EXPECT_NE(std::string::npos, lineLostHint(row.error).find(row.words)) << lineLostHint(row.error);
    }
    EXPECT_FALSE(lineLostHint(EINVAL).empty());
}

// A hint's command as its user would type it. su hands its words to root's
// shell, so a quote among them must reach it as a quote.
TEST(RootCommandTest, AsItIsForRootAfterSudoElseThroughSu) {
    const struct {
        RootAccess access;
        const char* command;
        const char* typed;
    } rows[] = {
        {RootAccess::IS_ROOT, "fuser -v /dev/ttyUSB0", "fuser -v /dev/ttyUSB0"},
        {RootAccess::BY_SUDO, "fuser -v /dev/ttyUSB0", "sudo fuser -v /dev/ttyUSB0"},
        {RootAccess::BY_SU, "fuser -v /dev/ttyUSB0", "su -c 'fuser -v /dev/ttyUSB0'"},
        {RootAccess::BY_SU, "echo 'a b'", R"(su -c 'echo '\''a b'\''')"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.typed);
        EXPECT_EQ(row.typed, rootCommand(row.command, row.access));
    }
    EXPECT_EQ(geteuid() == 0, rootAccess() == RootAccess::IS_ROOT);
}

}  // namespace
