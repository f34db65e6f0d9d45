// Every operation through the real channel on a pseudo-terminal, against the
// gateway simulator: what is written can be read back.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ControlTable.h"
#include "DxComm.h"
#include "SimProcess.h"

namespace {

// The port on which the simulator's servos answer; a ping on port 2 finds none.
const int port = 1;

// Starts a simulator of its own for each test, so registers written in one test do not show in the
// next.
class SimEndToEndTest : public testing::Test {
protected:
    explicit SimEndToEndTest(std::vector<std::string> args = {})
        : sim(GATEWAY_SIM_PATH, std::move(args)) {}

    void SetUp() override {
        // A fatal failure here makes gtest skip the test body, which would otherwise use a null
        // dx.
        ASSERT_FALSE(sim.path().empty()) << "gateway-sim did not start";
        line = std::make_unique<DevCommUsb>(sim.path().c_str());
        dx = std::make_unique<DxComm>(line.get());
    }

    // The order of these members matters: they are destroyed from the last to the first, so the
    // client goes before the line it points to, and the line before the simulator at its other
    // end.
    SimProcess sim;
    std::unique_ptr<DevCommUsb> line;
    std::unique_ptr<DxComm> dx;
};

TEST_F(SimEndToEndTest, PingFindsBothServosAndNoOther) {
    EXPECT_TRUE(dx->dxl_ping(port, 1));
    EXPECT_TRUE(dx->dxl_ping(port, 2));
    EXPECT_FALSE(dx->dxl_ping(port, 3));
    EXPECT_FALSE(dx->dxl_ping(2, 1));
}

TEST_F(SimEndToEndTest, WritesReadBack) {
    dx->dxl_write_byte(port, 1, ax::LED, 1);
    EXPECT_EQ(dx->dxl_read_byte(port, 1, ax::LED), 1);
    dx->dxl_write_word(port, 2, ax::MOVING_SPEED, 300);
    EXPECT_EQ(dx->dxl_read_word(port, 2, ax::MOVING_SPEED), 300);
    // One request sets both goal and speed; they are read back as two separate registers.
    dx->gotoPosition(port, 1, 600, 200);
    EXPECT_EQ(dx->dxl_read_word(port, 1, ax::GOAL_POSITION), 600);
    EXPECT_EQ(dx->dxl_read_word(port, 1, ax::MOVING_SPEED), 200);
    // The position is not known beforehand, so the test asks that it is no failure (-1) and that
    // the plain word read gives the same number.
    const int present = dx->readPosition(port, 2);
    EXPECT_GE(present, 0);
    EXPECT_EQ(dx->dxl_read_word(port, 2, ax::PRESENT_POSITION), present);
}

TEST_F(SimEndToEndTest, SyncWritesReachBothServos) {
    const int ids[] = {1, 2};
    const int leds[] = {1, 1};
    // Different goals, so that values swapped between the servos or sent twice would show.
    const int goals[] = {700, 300};
    dx->dxl_syncWrite_byte(port, 2, ax::LED, ids, leds);
    dx->dxl_syncWrite_word(port, 2, ax::GOAL_POSITION, ids, goals);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(ids[i]);
        EXPECT_EQ(dx->dxl_read_byte(port, ids[i], ax::LED), 1);
        EXPECT_EQ(dx->dxl_read_word(port, ids[i], ax::GOAL_POSITION), goals[i]);
    }
}

TEST_F(SimEndToEndTest, RegisteredWritesWaitForAction) {
    // Kept to show that the registered write leaves the goal alone until the action.
    const int before = dx->dxl_read_word(port, 1, ax::GOAL_POSITION);
    dx->dxl_regWrite_word(port, 1, ax::GOAL_POSITION, 800);
    dx->dxl_regWrite_byte(port, 2, ax::LED, 1);
    EXPECT_EQ(dx->dxl_read_byte(port, 1, ax::REGISTERED), 1);
    EXPECT_EQ(dx->dxl_read_word(port, 1, ax::GOAL_POSITION), before);
    EXPECT_EQ(dx->dxl_read_byte(port, 2, ax::LED), 0);

    // A single action carries out what is waiting in both servos, a word in servo 1 and a byte in
    // servo 2, and clears the REGISTERED mark.
    dx->dxl_action(port);
    EXPECT_EQ(dx->dxl_read_word(port, 1, ax::GOAL_POSITION), 800);
    EXPECT_EQ(dx->dxl_read_byte(port, 2, ax::LED), 1);
    EXPECT_EQ(dx->dxl_read_byte(port, 1, ax::REGISTERED), 0);

    // writePosition() registers too, unlike gotoPosition(), so it needs the action that follows.
    dx->writePosition(port, 2, 400, 100);
    dx->dxl_action(port);
    EXPECT_EQ(dx->dxl_read_word(port, 2, ax::GOAL_POSITION), 400);
    EXPECT_EQ(dx->dxl_read_word(port, 2, ax::MOVING_SPEED), 100);
}

TEST_F(SimEndToEndTest, ResetRestoresDefaults) {
    // Both registers are first moved off their defaults, or the reads after the reset would prove
    // nothing.
    dx->dxl_write_byte(port, 1, ax::LED, 1);
    dx->dxl_write_word(port, 1, ax::MOVING_SPEED, 500);
    dx->dxl_reset(port, 1);
    EXPECT_EQ(dx->dxl_read_byte(port, 1, ax::LED), 0);
    EXPECT_EQ(dx->dxl_read_word(port, 1, ax::MOVING_SPEED), 0);
    EXPECT_TRUE(dx->dxl_ping(port, 1));
}

// A fixture of its own because the option must reach the simulator when the sim member is built,
// before SetUp() runs.
class SilentSimEndToEndTest : public SimEndToEndTest {
protected:
    SilentSimEndToEndTest() : SimEndToEndTest({"--silent"}) {}
};

TEST_F(SilentSimEndToEndTest, SilentGatewayGivesTheTimeoutLineAndFailure) {
    // Covers both calls: each gives its own failure value, false or -1, and prints the timeout
    // line once.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(dx->dxl_ping(port, 1));
    EXPECT_EQ(dx->dxl_read_word(port, 1, ax::PRESENT_POSITION), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "DxComm Error: Timeout on GATEWAY communication line!\n"
              "DxComm Error: Timeout on GATEWAY communication line!\n");
}

}  // namespace
