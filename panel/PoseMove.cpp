/*
 * Works out one moving speed per servo in two passes. poseMove first stretches the duration to
 * what the farthest servo needs at top speed, then picks each servo's whole speed for that shared
 * time.
 */
#include "PoseMove.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

double moveMs(int distance, int speed) {
    return 1000.0 * std::abs(distance) / (speed * stepsPerSecondPerSpeed);
}

PoseMove poseMove(const std::vector<int>& positions, const std::vector<int>& goals, int durationMs) {
    const size_t count = std::min(positions.size(), goals.size());
    int farthest = 0;
    for (size_t i = 0; i < count; ++i)
        farthest = std::max(farthest, std::abs(goals[i] - positions[i]));
    PoseMove move;
    move.durationMs = std::max(durationMs, static_cast<int>(std::ceil(moveMs(farthest, fastestSpeed))));
    const double seconds = move.durationMs / 1000.0;
    for (size_t i = 0; i < count; ++i) {
        const int distance = std::abs(goals[i] - positions[i]);
        // Of the two whole speeds around the exact one, the one that arrives
        // nearer the time: the nearer speed is not always that.
        const int below = static_cast<int>(distance / (seconds * stepsPerSecondPerSpeed));
        // For 10 steps in 3034 ms the exact speed is about 1.45. Speed 1 takes some 4399 ms and
        // speed 2 some 2200 ms, so 2 wins.
        int speed = below + 1;
        if (below >= slowestSpeed &&
            std::fabs(moveMs(distance, below) - move.durationMs) <=
                std::fabs(moveMs(distance, below + 1) - move.durationMs))
            speed = below;
        move.speeds.push_back(std::clamp(speed, slowestSpeed, fastestSpeed));
    }
    return move;
}
