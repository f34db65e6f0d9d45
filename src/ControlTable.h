// Addresses of the AX/RX control-table registers that the panel and its
// tools use. One-byte registers: TORQUE_ENABLE, LED, PRESENT_VOLTAGE,
// PRESENT_TEMPERATURE, REGISTERED; the others are words, low byte first.
#ifndef SERVO_PANEL_CONTROLTABLE_H
#define SERVO_PANEL_CONTROLTABLE_H

enum Register {
    CW_ANGLE_LIMIT = 6,
    CCW_ANGLE_LIMIT = 8,
    TORQUE_ENABLE = 24,
    LED = 25,
    GOAL_POSITION = 30,
    MOVING_SPEED = 32,
    PRESENT_POSITION = 36,
    PRESENT_SPEED = 38,
    PRESENT_VOLTAGE = 42,
    PRESENT_TEMPERATURE = 43,
    REGISTERED = 44,
};

#endif
