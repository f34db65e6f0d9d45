// Hold-to-turn's order of writes, on servos behind a fake channel: what the
// press reads and writes, what the release gives back, and the cases where
// it cannot give back what it did not read or cannot take the line. Each is
// an action's job on the line, run from a GLib main loop.
#include <gtest/gtest.h>

#include <glib.h>

#include <functional>
#include <string>
#include <vector>

#include "HoldToTurn.h"
#include "ServoBus.h"

namespace {

using Requests = std::vector<std::string>;

const int CW = ax::CW_ANGLE_LIMIT, CCW = ax::CCW_ANGLE_LIMIT, SPEED = ax::MOVING_SPEED;
const int GOAL = ax::GOAL_POSITION, POSITION = ax::PRESENT_POSITION;

class Words : public RequestLog {
public:
    explicit Words(std::string& words) : words_(words) {}
    void request(int) override {}
    bool lastRequestFailed() const override { return false; }
    bool lastRequestAnswered() const override { return true; }
    void succeeded(const std::string& text) override { words_ = text; }

private:
    std::string& words_;
};

Requests pressRequests(int servo, int speed) {
    return {ping(servo), readWord(servo, CW), readWord(servo, CCW), readWord(servo, SPEED),
            writeWord(servo, SPEED, speed), writeWord(servo, CCW, 0), writeWord(servo, CW, 0)};
}

Requests releaseRequests(int servo, int goal, int cw, int ccw, int speed) {
    return {ping(servo), readWord(servo, POSITION), writeWord(servo, GOAL, goal),
            writeWord(servo, CCW, ccw), writeWord(servo, SPEED, speed), writeWord(servo, CW, cw)};
}

class HoldToTurnTest : public testing::Test {
protected:
    // What the servo holds before the press.
    void setServo(int servo, int cw, int ccw, int speed, int position) {
        bus.registers[servo] = {{CW, cw}, {CCW, ccw}, {SPEED, speed}, {POSITION, position}};
    }
    // The requests since the last call.
    Requests sent() {
        Requests fresh(bus.requests.begin() + static_cast<long>(seen), bus.requests.end());
        seen = bus.requests.size();
        return fresh;
    }

    // Plans one action on a job of its own and runs it to its end.
    void act(const std::function<void(ActionJob&)>& plan) {
        bool ended = false;
        auto job = std::make_unique<ActionJob>(line, "Hold", "Holding", std::make_unique<Words>(words));
        job->planWith(plan);
        job->whenEnded([&ended](LineJob::Outcome) { ended = true; });
        line.run(std::move(job));
        for (int i = 0; i < 1000 && !ended; ++i)
            g_main_context_iteration(nullptr, TRUE);
        ASSERT_TRUE(ended);
    }
    void press(int servo, int speed) { act([&](ActionJob& j) { hold.press(j, servo, speed); }); }
    void release(int servo) { act([&](ActionJob& j) { hold.release(j, servo); }); }
    void stop() { act([&](ActionJob& j) { hold.stop(j); }); }

    ServoBus bus;
    PanelLine line{bus.opener()};
    HoldToTurn hold;
    std::string words;
    size_t seen = 0;
};

// The servo's own limits and speed come back; the goal is where it stands,
// clamped into them. Limits that are no joint-mode range give the full one.
TEST_F(HoldToTurnTest, ReleaseGivesBackWhatThePressRead) {
    struct Row {
        const char* what;
        int cw, ccw, speed, position;
        int goal, cwAfter, ccwAfter;
    } rows[] = {
        {"protective limits", 200, 800, 300, 500, 500, 200, 800},
        {"a position past the CCW limit", 200, 800, 300, 900, 800, 200, 800},
        {"a position below the CW limit", 200, 800, 300, 100, 200, 200, 800},
        {"wheel mode found", 0, 0, 50, 512, 512, 0, 1023},
        {"a reversed pair", 800, 200, 300, 512, 512, 0, 1023},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        setServo(1, row.cw, row.ccw, row.speed, row.position);
        press(1, 100);
        EXPECT_EQ(pressRequests(1, 100), sent());
        EXPECT_EQ(1, hold.turning());
        EXPECT_EQ("Servo 1 turns at CCW 100 (11.1 rpm) until you let go.", words);
        release(1);
        EXPECT_EQ(releaseRequests(1, row.goal, row.cwAfter, row.ccwAfter, row.speed), sent());
        EXPECT_EQ(0, hold.turning());
        EXPECT_EQ("Servo 1 stopped at position " + std::to_string(row.goal) + ".", words);
        std::map<int, int>& regs = bus.registers[1];
        EXPECT_EQ(row.cwAfter, regs[CW]);
        EXPECT_EQ(row.ccwAfter, regs[CCW]);
        EXPECT_EQ(row.speed, regs[SPEED]);
    }
}

// Nothing read at the press: joint mode over the full range, the speed
// left as it is, and the failed position read sent on as -1 (FF FF).
TEST_F(HoldToTurnTest, AServoThatDoesNotAnswerGetsTheFallbacks) {
    bus.absent.insert(1);
    press(1, 100);
    EXPECT_EQ(pressRequests(1, 100), sent());
    release(1);
    EXPECT_EQ((Requests{ping(1), readWord(1, POSITION), writeWord(1, GOAL, 0xFFFF),
                        writeWord(1, CCW, 1023), writeWord(1, CW, 0)}),
              sent());
}

// A double click: the second press reads nothing, which would be the wheel
// mode the first one set, and the release gives back what the first found.
TEST_F(HoldToTurnTest, ASecondPressWritesTheSpeedAgainAndReadsNothing) {
    setServo(1, 200, 800, 300, 500);
    press(1, 100);
    sent();
    press(1, 150);
    EXPECT_EQ((Requests{ping(1), writeWord(1, SPEED, 150), writeWord(1, CCW, 0),
                        writeWord(1, CW, 0)}),
              sent());
    release(1);
    EXPECT_EQ(releaseRequests(1, 500, 200, 800, 300), sent());
}

// One servo turns at a time; a release of one that does not turn sends
// nothing.
TEST_F(HoldToTurnTest, PressingAnotherServoStopsTheFirst) {
    setServo(1, 200, 800, 300, 500);
    setServo(2, 0, 1023, 0, 256);
    press(1, 100);
    sent();
    press(2, 200);
    Requests expected = releaseRequests(1, 500, 200, 800, 300);
    for (const std::string& request : pressRequests(2, 200))
        expected.push_back(request);
    EXPECT_EQ(expected, sent());
    EXPECT_EQ(2, hold.turning());
    release(1);
    EXPECT_EQ(Requests{}, sent());
    EXPECT_EQ(2, hold.turning());
}

// Another program holding the line: the servo stays marked as turning, so
// the next stop tries again and gives back what the press read.
TEST_F(HoldToTurnTest, AStopThatCannotTakeTheLineLeavesTheServoTurning) {
    setServo(1, 200, 800, 300, 500);
    press(1, 100);
    sent();
    bus.busy = true;
    release(1);
    stop();
    EXPECT_EQ(Requests{}, sent());
    EXPECT_EQ(1, hold.turning());
    bus.busy = false;
    stop();
    EXPECT_EQ(releaseRequests(1, 500, 200, 800, 300), sent());
    EXPECT_EQ(0, hold.turning());
}

// A line lost on the way: a press that lost it before writing leaves no
// servo turning; a stop that lost it is not tried again (the panel closes).
// Either way nothing more goes out, and the panel's line knows why.
TEST_F(HoldToTurnTest, NothingMoreGoesOutOnALostLine) {
    setServo(1, 200, 800, 300, 500);
    bus.lineLostAt = 2;  // the press's second read
    press(1, 100);
    EXPECT_EQ((Requests{ping(1), readWord(1, CW), readWord(1, CCW)}), sent());
    EXPECT_EQ(0, hold.turning());
    ASSERT_NE(nullptr, line.lost());
    EXPECT_EQ("Comm channel: Input/output error", line.lost()->line);

    bus.lineLostAt = bus.requests.size() + 8;  // the release's position read
    press(1, 100);
    sent();
    release(1);
    EXPECT_EQ((Requests{ping(1), readWord(1, POSITION)}), sent());
    EXPECT_EQ(1, hold.turning());
    stop();
    EXPECT_EQ(Requests{}, sent());
}

}  // namespace
