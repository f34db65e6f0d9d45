// The status byte of a reply: bits 0 to 6 are the servo's protocol 1.0
// error flags, bit 7 the gateway's own, set when the servo did not answer.
#ifndef SERVO_PROTOCOL_STATUSFLAGS_H
#define SERVO_PROTOCOL_STATUSFLAGS_H

enum StatusBit : unsigned {
    INPUT_VOLTAGE_ERROR = 0x01,
    ANGLE_LIMIT_ERROR = 0x02,
    OVERHEATING_ERROR = 0x04,
    RANGE_ERROR = 0x08,
    CHECKSUM_ERROR = 0x10,
    OVERLOAD_ERROR = 0x20,
    INSTRUCTION_ERROR = 0x40,
    DEVICE_TIMEOUT_BIT = 0x80,
};

// The servo's own error flags, highest bit first, by their protocol names.
// Standard error, the window's alarms and the gateways' traces word them
// from this table.
struct StatusFlag {
    unsigned mask;
    const char* name;
};
inline constexpr StatusFlag statusFlags[] = {
    {INSTRUCTION_ERROR, "Instruction"}, {OVERLOAD_ERROR, "Overload"},
    {CHECKSUM_ERROR, "Checksum"},       {RANGE_ERROR, "Range"},
    {OVERHEATING_ERROR, "Overheating"}, {ANGLE_LIMIT_ERROR, "Angle limit"},
    {INPUT_VOLTAGE_ERROR, "Input voltage"},
};

// Flags by which a servo says it did not carry the instruction out. The
// others are alarms about its state (voltage, heat, load) that come with
// every reply while they last.
constexpr unsigned refusalFlags =
    INSTRUCTION_ERROR | CHECKSUM_ERROR | RANGE_ERROR | ANGLE_LIMIT_ERROR;

#endif
