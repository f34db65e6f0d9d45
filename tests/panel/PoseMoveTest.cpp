// The speeds of a move to a pose: each servo's from its distance, so that
// all arrive together at the pose's duration, never 0 (the top speed) and
// never past the top; a move too far for the time is slowed as a whole.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "PoseMove.h"

namespace {

TEST(PoseMoveTest, SpeedsFromTheDistancesAndTheDuration) {
    struct Row {
        const char* what;
        std::vector<int> from, to;
        int ms;
        std::vector<int> speeds;
        int movesMs;
    } rows[] = {
        // 300 steps in 1 s is 131.97 units; 100 steps 43.99, 10 steps 4.40.
        {"distances of their own", {512, 256, 768, 384}, {812, 356, 758, 384}, 1000,
         {132, 44, 4, 1}, 1000},
        {"the same distance either way", {100, 900}, {600, 400}, 2000, {110, 110}, 2000},
        {"a servo that stays gets the slowest, never 0", {512}, {512}, 1000, {1}, 1000},
        {"a step too small for a unit", {512}, {513}, 60000, {1}, 60000},
        // 1023 steps at the top speed take 440 ms: the other servo slows too.
        {"too far for the time", {0, 0}, {1023, 500}, 100, {1023, 500}, 440},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const PoseMove move = poseMove(row.from, row.to, row.ms);
        EXPECT_EQ(row.speeds, move.speeds);
        EXPECT_EQ(row.movesMs, move.durationMs);
    }
}

// Over distances and durations, each servo arrives as near its time as a
// speed unit allows: one unit more or less would be farther off.
TEST(PoseMoveTest, EveryServoArrivesAsNearTheDurationAsASpeedUnitAllows) {
    for (int ms : {100, 250, 1000, 3000, 60000}) {
        std::vector<int> from, to;
        for (int distance = 0; distance <= 1023; distance += 31) {
            from.push_back(0);
            to.push_back(distance);
        }
        const PoseMove move = poseMove(from, to, ms);
        ASSERT_GE(move.durationMs, ms);
        for (size_t i = 0; i < to.size(); ++i) {
            SCOPED_TRACE(testing::Message() << ms << " ms, " << to[i] << " steps");
            const int speed = move.speeds[i];
            ASSERT_GE(speed, slowestSpeed);
            ASSERT_LE(speed, fastestSpeed);
            if (to[i] == 0 || speed == slowestSpeed)
                continue;
            const double off = std::fabs(moveMs(to[i], speed) - move.durationMs);
            if (speed < fastestSpeed) {
                EXPECT_LE(off, std::fabs(moveMs(to[i], speed + 1) - move.durationMs));
            }
            EXPECT_LE(off, std::fabs(moveMs(to[i], speed - 1) - move.durationMs));
        }
    }
}

}  // namespace
