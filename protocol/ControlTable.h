// The AX/RX control table: every register's address, name, size, area,
// access, valid range and unit, in address order. The panel's labels, the
// gateway client, both simulators and the Servos window all read it here.
#ifndef SERVO_PROTOCOL_CONTROLTABLE_H
#define SERVO_PROTOCOL_CONTROLTABLE_H

#include <cstddef>

namespace ax {

// Register addresses by their protocol names. Words are two bytes, low first.
enum Address : int {
    MODEL_NUMBER = 0,
    FIRMWARE_VERSION = 2,
    ID = 3,
    BAUD_RATE = 4,
    RETURN_DELAY_TIME = 5,
    CW_ANGLE_LIMIT = 6,
    CCW_ANGLE_LIMIT = 8,
    TEMPERATURE_LIMIT = 11,
    MIN_VOLTAGE_LIMIT = 12,
    MAX_VOLTAGE_LIMIT = 13,
    MAX_TORQUE = 14,
    STATUS_RETURN_LEVEL = 16,
    ALARM_LED = 17,
    ALARM_SHUTDOWN = 18,
    TORQUE_ENABLE = 24,
    LED = 25,
    CW_COMPLIANCE_MARGIN = 26,
    CCW_COMPLIANCE_MARGIN = 27,
    CW_COMPLIANCE_SLOPE = 28,
    CCW_COMPLIANCE_SLOPE = 29,
    GOAL_POSITION = 30,
    MOVING_SPEED = 32,
    TORQUE_LIMIT = 34,
    PRESENT_POSITION = 36,
    PRESENT_SPEED = 38,
    PRESENT_LOAD = 40,
    PRESENT_VOLTAGE = 42,
    PRESENT_TEMPERATURE = 43,
    REGISTERED = 44,
    MOVING = 46,
    LOCK = 47,
    PUNCH = 48,
};

// Bytes 0 to 49: the EEPROM area ends with address 23.
constexpr int TABLE_SIZE = 50;
constexpr int LAST_EEPROM_ADDRESS = 23;

// EEPROM keeps its value when the power is off; RAM starts from its
// initial value at every power-up.
enum class Area { EEPROM, RAM };
enum class Access { R, RW };

// What a register's number stands for, so that it can be worded.
enum class Unit {
    NUMBER,         // a plain count or code
    MODEL,          // a model number
    ID,             // a bus id
    BAUD,           // 2000000 / (value + 1) bits per second
    RETURN_DELAY,   // 2 us per unit
    ANGLE,          // a position: steps over the model's range of degrees
    TEMPERATURE,    // degrees Celsius
    VOLTAGE,        // tenths of a volt
    TORQUE,         // 0 to 1023 of the servo's maximum
    STATUS_LEVEL,   // 0 PING only, 1 and READ, 2 every instruction
    ALARMS,         // a mask of status flags
    ON_OFF,         // 0 or 1
    COMPLIANCE,     // a compliance margin or slope, in position steps
    SPEED,          // about 0.111 rpm per unit; bit 10 the direction in wheel mode
    LOAD,           // 0 to 1023 of the maximum torque; bit 10 the direction
};

struct Register {
    int address;
    int size;          // 1 or 2 bytes
    const char* name;  // as the servo's documentation names it
    Area area;
    Access access;
    int min;           // the values a write may give it
    int max;
    Unit unit;
    int initial;       // an AX-12's factory value; -1 where it follows the servo's state
};

// Every register, in address order; reserved bytes have none.
extern const Register registers[];
extern const size_t registerCount;

// The register that holds address (either byte of a word), or nullptr.
const Register* registerAt(int address);
// The register that starts at address, or nullptr.
const Register* registerStartingAt(int address);

}  // namespace ax

#endif
