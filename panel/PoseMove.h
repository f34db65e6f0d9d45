// How a move to a pose goes out: for each servo a moving speed worked out
// from its distance, so that all arrive together at the pose's duration.
// No GTK.
#ifndef SERVO_PANEL_POSEMOVE_H
#define SERVO_PANEL_POSEMOVE_H

#include <vector>

// An AX/RX servo's moving speed: about 0.111 rpm a unit, 1024 position
// steps over 300 degrees; 1023 is its top. 0 would mean no speed control
// (the top speed), so a move never asks for it.
constexpr double stepsPerSecondPerSpeed = 0.111 * 360 / 60 * 1024 / 300;
constexpr int slowestSpeed = 1;
constexpr int fastestSpeed = 1023;

struct PoseMove {
    std::vector<int> speeds;  // a servo each, slowestSpeed to fastestSpeed
    // The time the move takes: the pose's own, or longer where a servo
    // could not cover its distance in it at its top speed; then the others
    // slow down with it, so all still arrive together.
    int durationMs = 0;
};

// The move from positions to goals (a servo each) in durationMs. A servo
// that does not move gets the slowest speed.
PoseMove poseMove(const std::vector<int>& positions, const std::vector<int>& goals, int durationMs);

// The time a servo takes for distance steps at speed, in ms.
double moveMs(int distance, int speed);

#endif
