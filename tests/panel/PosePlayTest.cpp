// A play of poses on servos behind a fake channel, run from a GLib main
// loop: what goes out and in what order, how it waits for the servos, and
// how it stops them: from outside, when a servo stops answering, on an
// alarm, and not at all when the start finds it must not move them.
#include <gtest/gtest.h>

#include <glib.h>

#include <memory>
#include <string>
#include <vector>

#include "PosePlay.h"
#include "ServoBus.h"

namespace {

using Requests = std::vector<std::string>;
using End = PosePlay::End;

const int POSITION = ax::PRESENT_POSITION, SPEED = ax::MOVING_SPEED, GOAL = ax::GOAL_POSITION;
const int CW = ax::CW_ANGLE_LIMIT, CCW = ax::CCW_ANGLE_LIMIT, TORQUE = ax::TORQUE_ENABLE;

class PosePlayTest : public testing::Test, public PosePlay::Listener {
protected:
    PosePlayTest() {
        bus.followGoals = true;
        setServo(1, 512, 100);
        setServo(2, 256, 0);
    }

    void setServo(int id, int position, int speed, int cw = 0, int ccw = 1023, int torque = 1) {
        bus.registers[id] = {{POSITION, position}, {GOAL, position}, {SPEED, speed},
                             {CW, cw},             {CCW, ccw},       {TORQUE, torque}};
    }

    void posePlaying(size_t pose) override { playing.push_back(pose); }
    void torqueOn(const std::vector<int>& servos) override { turnedOn = servos; }
    void playEnded(const PosePlay::Ending& e) override {
        ending = e;
        ended = true;
    }

    bool play(std::vector<Pose> poses, bool loop = false, std::vector<int> mayTurnOn = {}) {
        ended = false;
        return player.start({1, 2}, std::move(poses), loop, std::move(mayTurnOn));
    }
    void iterate() { g_main_context_iteration(nullptr, TRUE); }
    void runUntilEnded() {
        for (int i = 0; i < 100000 && !ended; ++i)
            iterate();
        ASSERT_TRUE(ended);
    }
    // The requests since the last call.
    Requests sent() {
        Requests fresh(bus.requests.begin() + static_cast<long>(seen), bus.requests.end());
        seen = bus.requests.size();
        return fresh;
    }

    // What the window does on Stop: the stop first, then the play cancelled.
    void stopFromOutside() {
        bool done = false;
        auto job = std::make_unique<ActionJob>(line, "Stop", "Stopping", std::make_unique<Quiet>());
        job->planWith([this](ActionJob& j) { player.stop(j); });
        job->whenEnded([&done](LineJob::Outcome) { done = true; });
        line.runFirst(std::move(job));
        player.cancel();
        for (int i = 0; i < 100 && !done; ++i)
            iterate();
        ASSERT_TRUE(done);
    }

    class Quiet : public RequestLog {
    public:
        void request(int) override {}
        bool lastRequestFailed() const override { return false; }
        bool lastRequestAnswered() const override { return true; }
        void succeeded(const std::string&) override {}
    };

    static Requests startReads(std::vector<int> ids) {
        Requests reads;
        for (int id : ids)
            for (const std::string& r : {readWord(id, POSITION), readWord(id, SPEED), readWord(id, CW),
                                         readWord(id, CCW), readByte(id, TORQUE)})
                reads.push_back(r);
        return reads;
    }
    static Requests poseFrames(const std::vector<int>& from, const Pose& pose) {
        return {syncWriteWord(SPEED, {1, 2}, poseMove(from, pose.positions, pose.durationMs).speeds),
                syncWriteWord(GOAL, {1, 2}, pose.positions)};
    }
    static Requests round() { return {readWord(1, POSITION), readWord(2, POSITION)}; }
    static Requests join(std::vector<Requests> parts) {
        Requests all;
        for (const Requests& part : parts)
            all.insert(all.end(), part.begin(), part.end());
        return all;
    }

    ServoBus bus;
    PanelLine line{bus.opener()};
    gint64 now = 0;
    PosePlay player{line, *this, [this] { return now += 100000; }};  // 100 ms a look
    std::vector<size_t> playing;
    std::vector<int> turnedOn;
    PosePlay::Ending ending;
    bool ended = false;
    size_t seen = 0;
};

const Pose wave{"Wave", 1000, {812, 356}};
const Pose rest{"Rest", 500, {512, 256}};

// Each pose is its speeds and its goals, then rounds of reads until the
// servos are there; the speeds read at the start come back at the end.
TEST_F(PosePlayTest, PlaysThePosesInOrderAndGivesTheSpeedsBack) {
    ASSERT_TRUE(play({wave, rest}));
    runUntilEnded();
    EXPECT_EQ(join({startReads({1, 2}), poseFrames({512, 256}, wave), round(),
                    poseFrames(wave.positions, rest), round(),
                    {syncWriteWord(SPEED, {1, 2}, {100, 0})}}),
              sent());
    EXPECT_EQ((std::vector<size_t>{0, 1}), playing);
    EXPECT_EQ(End::DONE, ending.end);
    EXPECT_EQ(2u, ending.played);
    EXPECT_TRUE(ending.late.empty());
    EXPECT_FALSE(player.moving());
    EXPECT_EQ(0, bus.openChannels);
}

// A servo held back is waited for, round after round, until the pose's time
// and the margin have passed; then the play goes on and says which pose.
TEST_F(PosePlayTest, AServoThatDoesNotArriveIsWaitedForUntilItsTimeIsOver) {
    bus.stuck.insert(2);
    ASSERT_TRUE(play({wave, rest}));
    runUntilEnded();
    const Requests requests = sent();
    // 1000 ms and the 500 ms margin, a round each 100 ms of the test's clock;
    // then the second pose finds servo 2 where it stuck.
    size_t reads = 0;
    for (const std::string& r : requests)
        reads += r == readWord(2, POSITION);
    EXPECT_EQ(1 + 15 + 1u, reads);  // the start's, the rounds
    EXPECT_EQ(End::DONE, ending.end);
    EXPECT_EQ((std::vector<size_t>{0}), ending.late);
}

// Stop from outside, mid-pose: every goal where its servo was read last,
// then each servo's own speed, and nothing more of the play.
TEST_F(PosePlayTest, AStopHoldsEachServoWhereItWasReadAndGivesTheSpeedsBack) {
    bus.stuck.insert(2);
    bus.registers[2][POSITION] = 300;
    ASSERT_TRUE(play({wave, rest}));
    while (bus.requests.size() < startReads({1, 2}).size() + 2 + 4)
        iterate();  // two rounds of the first pose
    ASSERT_TRUE(player.moving());
    sent();
    stopFromOutside();
    EXPECT_EQ((Requests{syncWriteWord(GOAL, {1, 2}, {812, 300}), syncWriteWord(SPEED, {1, 2}, {100, 0})}),
              sent());
    EXPECT_EQ(End::CANCELLED, ending.end);
    EXPECT_EQ(0u, ending.pose);
    EXPECT_FALSE(player.moving());
    for (int i = 0; i < 10; ++i)
        g_main_context_iteration(nullptr, FALSE);
    EXPECT_EQ(Requests{}, sent());
}

// During the play, a servo that stops answering or raises an alarm stops
// it at once, in the same unit: the goals where the servos were read last,
// then their own speeds.
TEST_F(PosePlayTest, AServoThatStopsAnsweringOrRaisesAnAlarmStopsThePlay) {
    struct Row {
        const char* what;
        bool absent;
        int flags;
        End end;
    } rows[] = {
        {"stops answering", true, 0, End::STOPPED_ANSWERING},
        {"overloaded", false, OVERLOAD_ERROR, End::ALARM},
        {"overheating", false, OVERHEATING_ERROR | INPUT_VOLTAGE_ERROR, End::ALARM},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        setServo(1, 512, 100);
        setServo(2, 256, 0);
        bus.absent.clear();
        bus.errorFlags.clear();
        ASSERT_TRUE(play({wave, rest}));
        while (bus.requests.size() < seen + startReads({1, 2}).size() + 2)
            iterate();  // the first pose's frames
        if (row.absent)
            bus.absent.insert(2);
        bus.errorFlags[2] = row.flags;
        runUntilEnded();
        EXPECT_EQ(join({startReads({1, 2}), poseFrames({512, 256}, wave), round(),
                        {syncWriteWord(GOAL, {1, 2}, {812, 256}), syncWriteWord(SPEED, {1, 2}, {100, 0})}}),
                  sent());
        EXPECT_EQ(row.end, ending.end);
        EXPECT_EQ(2, ending.servo);
        EXPECT_EQ(row.flags & (OVERLOAD_ERROR | OVERHEATING_ERROR), ending.flags);
        EXPECT_FALSE(ending.gatewaySilent);
        EXPECT_FALSE(player.moving());
    }
}

// What the start finds may forbid the play: then only reads went out.
TEST_F(PosePlayTest, TheStartMovesNothingWhereAServoMustNotBeMoved) {
    struct Row {
        const char* what;
        int cw, ccw, torque;
        bool absent;
        End end;
        size_t reads;  // of servo 2's five
    } rows[] = {
        {"wheel mode: a speed would turn it", 0, 0, 1, false, End::WHEEL_MODE, 5},
        {"a pose outside its limits", 300, 800, 1, false, End::OUTSIDE_LIMITS, 5},
        {"limp, and nobody said to turn its torque on", 0, 1023, 0, false, End::LIMP, 5},
        {"not answering", 0, 1023, 1, true, End::NOT_READ, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        setServo(2, 256, 0, row.cw, row.ccw, row.torque);
        bus.absent.clear();
        if (row.absent)
            bus.absent.insert(2);
        ASSERT_TRUE(play({wave, rest}));
        runUntilEnded();
        Requests expected = startReads({1, 2});
        expected.resize(5 + row.reads);
        EXPECT_EQ(expected, sent());
        EXPECT_EQ(row.end, ending.end);
        EXPECT_EQ(2, ending.servo);
        EXPECT_FALSE(ending.moved);
        EXPECT_FALSE(player.moving());
        if (row.end == End::OUTSIDE_LIMITS) {
            EXPECT_EQ(1u, ending.pose);  // rest's 256 is below 300
            EXPECT_EQ(256, ending.position);
        }
    }
}

// A limp servo the user let the play turn on is held where it stands first.
TEST_F(PosePlayTest, ALimpServoItMayTurnOnIsHeldWhereItStandsFirst) {
    setServo(2, 256, 0, 0, 1023, 0);
    ASSERT_TRUE(play({wave}, false, {2}));
    runUntilEnded();
    EXPECT_EQ(join({startReads({1, 2}), {syncWriteWord(GOAL, {2}, {256})},
                    poseFrames({512, 256}, wave), round(), {syncWriteWord(SPEED, {1, 2}, {100, 0})}}),
              sent());
    EXPECT_EQ(std::vector<int>{2}, turnedOn);
}

// Looping, the list starts again until the loop is switched off.
TEST_F(PosePlayTest, ALoopPlaysTheListAgainUntilSwitchedOff) {
    ASSERT_TRUE(play({wave, rest}, true));
    while (playing.size() < 3)
        iterate();
    player.setLoop(false);
    runUntilEnded();
    EXPECT_EQ((std::vector<size_t>{0, 1, 0, 1}), playing);
    EXPECT_EQ(End::DONE, ending.end);
    EXPECT_EQ(4u, ending.played);
}

// An action asked for comes in between two units: after the start's reads,
// after a pose's two frames, between rounds, never inside.
TEST_F(PosePlayTest, AnActionComesInBetweenThePosesFramesAndTheRoundsNeverInside) {
    ASSERT_TRUE(play({wave}));
    auto ping9 = [this] {
        auto job = std::make_unique<ActionJob>(line, "Ping", "Pinging", std::make_unique<Quiet>());
        job->add([](ServoRequests& r) { r.ping(9); });
        line.run(std::move(job));
    };
    while (bus.requests.size() < 3)
        iterate();
    ping9();  // during the start's reads
    while (bus.requests.size() < 10 + 1 + 1)
        iterate();  // the speeds frame is out
    ping9();
    runUntilEnded();
    EXPECT_EQ(join({startReads({1, 2}), {ping(9)}, poseFrames({512, 256}, wave), {ping(9)}, round(),
                    {syncWriteWord(SPEED, {1, 2}, {100, 0})}}),
              sent());
    EXPECT_EQ(0, bus.openChannels);
}

// The line lost mid-play: nothing more goes out, and the servos count as
// moving, so that the panel's stop on a fresh channel tries them.
TEST_F(PosePlayTest, ALostLineEndsThePlayWithTheServosStillToStop) {
    bus.lineLostAt = 10 + 2;  // the first round's first read
    ASSERT_TRUE(play({wave}));
    runUntilEnded();
    EXPECT_EQ(End::LINE_LOST, ending.end);
    EXPECT_EQ(13u, sent().size());
    EXPECT_TRUE(player.moving());
    EXPECT_FALSE(play({rest}));  // not while a stop is still to come
}

}  // namespace
