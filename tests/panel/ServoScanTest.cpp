// The scan and the table read, run from a GLib main loop over servos behind
// a fake channel: what each sends and in what order, what it finds, how a
// gateway that gives no usable reply ends a scan, and that a button's
// action comes in only between two ids.
#include <gtest/gtest.h>

#include <glib.h>

#include <optional>
#include <string>
#include <vector>

#include "ActionJob.h"
#include "ActionLog.h"
#include "ServoBus.h"
#include "ServoScan.h"
#include "TableRead.h"

namespace {

using Requests = std::vector<std::string>;
using Outcome = LineJob::Outcome;

// Hears the layers as the window's feedback does, into an action log: an
// observer of the line while its job's steps run.
class HeardLog : public RequestLog, public LineObserver {
public:
    explicit HeardLog(LineObservers& told) : told_(told) {}
    ~HeardLog() override { told_.detach(*this); }
    void request(int servo) override { log.request(servo); }
    bool lastRequestFailed() const override { return log.lastRequestFailed(); }
    bool lastRequestAnswered() const override { return log.lastRequestAnswered(); }
    void succeeded(const std::string&) override {}
    void stepStarts() override { told_.attach(*this); }
    void stepEnds() override { told_.detach(*this); }
    void reported(const Report& report) override { log.hear(report); }
    ActionLog log;

private:
    LineObservers& told_;
};

class Scanned : public ServoScan::Listener, public TableRead::Listener {
public:
    explicit Scanned(LineObservers& told) : heard(told) {}
    RequestLog& log() override { return heard; }
    void stepStarts() override { heard.stepStarts(); }
    void stepEnds() override { heard.stepEnds(); }
    void asking(int id) override { asked.push_back(id); }
    void found(const FoundServo& servo) override { servos.push_back(servo); }
    void registerRead(size_t row, int value) override {
        values.resize(ax::registerCount, -2);
        values[row] = value;
    }
    void ended(Outcome outcome) override { this->outcome = outcome; }

    HeardLog heard;
    std::vector<int> asked;
    std::vector<FoundServo> servos;
    std::vector<int> values;
    std::optional<Outcome> outcome;
};

class ServoScanTest : public testing::Test {
protected:
    void iterate() { g_main_context_iteration(nullptr, TRUE); }
    void runUntilEnded() {
        for (int i = 0; i < 5000 && !scanned.outcome; ++i)
            iterate();
        ASSERT_TRUE(scanned.outcome);
    }
    // Servo id, of the model given, with firmware 24.
    void place(int id, int model) {
        bus.present.insert(id);
        bus.registers[id] = {{ax::MODEL_NUMBER, model}, {ax::FIRMWARE_VERSION, 24}};
    }

    ServoBus bus;
    PanelLine line{bus.opener()};
    Scanned scanned{line.observers()};
    ServoScan scan{line, scanned};
};

TEST_F(ServoScanTest, EveryIdIsPingedAndEachServoThatAnswersIsRead) {
    place(1, 12);
    place(2, 12);
    place(200, 29);
    bus.registers[200][ax::FIRMWARE_VERSION] = 30;
    scan.start();
    runUntilEnded();
    EXPECT_EQ(Outcome::DONE, scanned.outcome);
    EXPECT_EQ(ScanEnd::COMPLETE, scan.end(*scanned.outcome));
    Requests expected;
    for (int id = 0; id <= 253; ++id) {
        expected.push_back(ping(id));
        if (bus.present.count(id)) {
            expected.push_back(readWord(id, ax::MODEL_NUMBER));
            expected.push_back(readByte(id, ax::FIRMWARE_VERSION));
        }
    }
    EXPECT_EQ(expected, bus.requests);
    ASSERT_EQ(3u, scanned.servos.size());
    EXPECT_EQ(200, scanned.servos[2].id);
    EXPECT_EQ(29, scanned.servos[2].model);
    EXPECT_EQ(30, scanned.servos[2].firmware);
    EXPECT_EQ(0, scanned.servos[2].status);
    EXPECT_EQ((std::vector<int>{1, 2, 200}), scan.found());
    EXPECT_EQ(254u, scanned.asked.size());
    EXPECT_EQ(253, scan.id());
    EXPECT_EQ(0, bus.openChannels);
}

// A servo's ping and its two reads go out together; another action, or
// another job, comes in only before the next id.
TEST_F(ServoScanTest, AnActionComesInBetweenTwoIds) {
    place(1, 12);
    scan.start();
    while (bus.requests.size() < 3)  // ping 0, ping 1, the model of 1
        iterate();
    auto action = std::make_unique<ActionJob>(line, "Ping", "Pinging", std::make_unique<HeardLog>(line.observers()));
    action->add([](ServoRequests& r) { r.ping(9); });
    line.run(std::move(action));
    runUntilEnded();
    const Requests start(bus.requests.begin(), bus.requests.begin() + 6);
    EXPECT_EQ((Requests{ping(0), ping(1), readWord(1, 0), readByte(1, 2), ping(9), ping(2)}), start);
}

// Three ids in a row without a usable reply end the scan there, rather than
// minutes of timeouts; an absent servo's reply (0x80) is an answer.
TEST_F(ServoScanTest, AGatewayThatGivesNoUsableReplyEndsTheScan) {
    const struct {
        const char* what;
        bool silent;
        bool garbled;
        std::set<std::string> unanswered;
        Requests sent;
        ScanEnd end;
    } rows[] = {
        {"silent", true, false, {}, {ping(0), ping(1), ping(2)}, ScanEnd::SILENT},
        {"garbled", false, true, {}, {ping(0), ping(1), ping(2)}, ScanEnd::GARBLED},
        {"silent after servo 1",
         false,
         false,
         {ping(3), ping(4), ping(5)},
         {ping(0), ping(1), readWord(1, 0), readByte(1, 2), ping(2), ping(3), ping(4), ping(5)},
         ScanEnd::SILENT},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        bus = ServoBus();
        place(1, 12);
        bus.silent = row.silent;
        bus.garbled = row.garbled;
        bus.unanswered = row.unanswered;
        scanned.outcome.reset();
        scan.start();
        runUntilEnded();
        EXPECT_EQ(Outcome::DONE, scanned.outcome);
        EXPECT_EQ(row.end, scan.end(*scanned.outcome));
        EXPECT_EQ(row.sent, bus.requests);
        EXPECT_EQ(0, bus.openChannels);
    }
    // Two in a row do not; the scan keeps them, and a servo's read that
    // failed, as what it could not tell.
    bus = ServoBus();
    place(1, 12);
    bus.unanswered = {ping(7), ping(8), readByte(1, ax::FIRMWARE_VERSION)};
    scanned.outcome.reset();
    scan.start();
    runUntilEnded();
    EXPECT_EQ(ScanEnd::COMPLETE, scan.end(*scanned.outcome));
    EXPECT_EQ(256u, bus.requests.size());
    EXPECT_EQ((std::vector<int>{7, 8}), scan.gaps().unclear);
    EXPECT_EQ((std::vector<int>{1}), scan.gaps().unread);
    // A new scan starts with none.
    bus.unanswered.clear();
    scanned.outcome.reset();
    scan.start();
    runUntilEnded();
    EXPECT_TRUE(scan.gaps().empty());
}

// Two servos at one id garble each other's answer to PING: the gateway says
// so with the Checksum flag beside bit 7, and the id is answered but
// unclear, neither found nor free; plain 0x80 stays silence.
TEST_F(ServoScanTest, AnIdWhoseAnswerTheGatewayCouldNotReadIsUnclearNotFree) {
    place(3, 12);
    bus.shared = {1, 7};
    scan.start();
    runUntilEnded();
    EXPECT_EQ(ScanEnd::COMPLETE, scan.end(*scanned.outcome));
    EXPECT_EQ((std::vector<int>{3}), scan.found());
    EXPECT_EQ((std::vector<int>{1, 7}), scan.gaps().shared);
    EXPECT_TRUE(scan.gaps().unclear.empty());
    EXPECT_EQ(256u, bus.requests.size());  // no reads of 1 or 7
    EXPECT_EQ("Found 1 servo: 3. Ids 1, 7 answered, but garbled: two servos may share each of "
              "those ids.",
              scanEndText(scan.end(*scanned.outcome), scan.id(), scan.found(), scan.gaps()));
}

TEST_F(ServoScanTest, ACancelledScanSendsNothingMore) {
    place(200, 12);
    scan.start();
    while (bus.requests.size() < 57)
        iterate();
    scan.cancel();
    EXPECT_EQ(Outcome::CANCELLED, scanned.outcome);
    EXPECT_EQ(ScanEnd::CANCELLED, scan.end(*scanned.outcome));
    EXPECT_EQ(56, scan.id());
    EXPECT_EQ(0, bus.openChannels);
    for (int i = 0; i < 5; ++i)
        g_main_context_iteration(nullptr, FALSE);
    EXPECT_EQ(57u, bus.requests.size());
}

TEST_F(ServoScanTest, TheTableIsReadInAddressOrderEachRegisterByItsSize) {
    place(3, 12);
    bus.registers[3][ax::GOAL_POSITION] = 700;
    bus.registers[3][ax::PRESENT_VOLTAGE] = 118;
    bus.unanswered = {readWord(3, ax::PRESENT_SPEED)};
    TableRead table(line, scanned);
    table.start(3);
    runUntilEnded();
    EXPECT_EQ(Outcome::DONE, scanned.outcome);
    Requests expected;
    for (size_t row = 0; row < ax::registerCount; ++row) {
        const ax::Register& reg = ax::registers[row];
        expected.push_back(reg.size == 2 ? readWord(3, reg.address) : readByte(3, reg.address));
    }
    EXPECT_EQ(expected, bus.requests);
    ASSERT_EQ(ax::registerCount, scanned.values.size());
    auto valueAt = [&](int address) {
        return scanned.values[static_cast<size_t>(ax::registerStartingAt(address) - ax::registers)];
    };
    EXPECT_EQ(12, valueAt(ax::MODEL_NUMBER));
    EXPECT_EQ(700, valueAt(ax::GOAL_POSITION));
    EXPECT_EQ(118, valueAt(ax::PRESENT_VOLTAGE));
    EXPECT_EQ(-1, valueAt(ax::PRESENT_SPEED));  // not read: -1, and the log says why
    EXPECT_EQ("The gateway did not answer in time (1 of 32 requests timed out).",
              scanned.heard.log.statusText("", ""));
    EXPECT_EQ(0, bus.openChannels);
}

}  // namespace
