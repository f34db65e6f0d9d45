/*
 * Holds the control table as one constant array and finds the register for an address by scanning
 * it. registerAt accepts either byte of a word, and registerStartingAt narrows its answer to the
 * first byte. Both return pointers into the array, which last as long as the program and must not
 * be freed.
 */
#include "ControlTable.h"

namespace ax {

namespace {

// Short names keep each row of the table on one line; the unnamed namespace keeps them out of
// other files.
constexpr Area E = Area::EEPROM;
constexpr Area M = Area::RAM;
constexpr Access R = Access::R;
constexpr Access RW = Access::RW;

}  // namespace

// Read-only registers take their whole width as their range: it says what
// a read can give, since nothing writes them.
const Register registers[] = {
    {MODEL_NUMBER, 2, "Model Number", E, R, 0, 65535, Unit::MODEL, 12},
    {FIRMWARE_VERSION, 1, "Firmware Version", E, R, 0, 255, Unit::NUMBER, 24},
    {ID, 1, "ID", E, RW, 0, 253, Unit::ID, 1},
    {BAUD_RATE, 1, "Baud Rate", E, RW, 0, 254, Unit::BAUD, 1},
    {RETURN_DELAY_TIME, 1, "Return Delay Time", E, RW, 0, 254, Unit::RETURN_DELAY, 250},
    {CW_ANGLE_LIMIT, 2, "CW Angle Limit", E, RW, 0, 1023, Unit::ANGLE, 0},
    {CCW_ANGLE_LIMIT, 2, "CCW Angle Limit", E, RW, 0, 1023, Unit::ANGLE, 1023},
    {TEMPERATURE_LIMIT, 1, "Temperature Limit", E, RW, 0, 150, Unit::TEMPERATURE, 70},
    {MIN_VOLTAGE_LIMIT, 1, "Min Voltage Limit", E, RW, 50, 250, Unit::VOLTAGE, 60},
    {MAX_VOLTAGE_LIMIT, 1, "Max Voltage Limit", E, RW, 50, 250, Unit::VOLTAGE, 140},
    {MAX_TORQUE, 2, "Max Torque", E, RW, 0, 1023, Unit::TORQUE, 1023},
    {STATUS_RETURN_LEVEL, 1, "Status Return Level", E, RW, 0, 2, Unit::STATUS_LEVEL, 2},
    {ALARM_LED, 1, "Alarm LED", E, RW, 0, 127, Unit::ALARMS, 36},
    {ALARM_SHUTDOWN, 1, "Alarm Shutdown", E, RW, 0, 127, Unit::ALARMS, 36},
    {TORQUE_ENABLE, 1, "Torque Enable", M, RW, 0, 1, Unit::ON_OFF, 0},
    {LED, 1, "LED", M, RW, 0, 1, Unit::ON_OFF, 0},
    {CW_COMPLIANCE_MARGIN, 1, "CW Compliance Margin", M, RW, 0, 255, Unit::COMPLIANCE, 1},
    {CCW_COMPLIANCE_MARGIN, 1, "CCW Compliance Margin", M, RW, 0, 255, Unit::COMPLIANCE, 1},
    {CW_COMPLIANCE_SLOPE, 1, "CW Compliance Slope", M, RW, 1, 254, Unit::COMPLIANCE, 32},
    {CCW_COMPLIANCE_SLOPE, 1, "CCW Compliance Slope", M, RW, 1, 254, Unit::COMPLIANCE, 32},
    {GOAL_POSITION, 2, "Goal Position", M, RW, 0, 1023, Unit::ANGLE, -1},
    // Joint mode uses 0 to 1023; in wheel mode bit 10 is the direction.
    {MOVING_SPEED, 2, "Moving Speed", M, RW, 0, 2047, Unit::SPEED, 0},
    {TORQUE_LIMIT, 2, "Torque Limit", M, RW, 0, 1023, Unit::TORQUE, -1},
    {PRESENT_POSITION, 2, "Present Position", M, R, 0, 65535, Unit::ANGLE, -1},
    {PRESENT_SPEED, 2, "Present Speed", M, R, 0, 65535, Unit::SPEED, 0},
    {PRESENT_LOAD, 2, "Present Load", M, R, 0, 65535, Unit::LOAD, 0},
    {PRESENT_VOLTAGE, 1, "Present Voltage", M, R, 0, 255, Unit::VOLTAGE, 120},
    {PRESENT_TEMPERATURE, 1, "Present Temperature", M, R, 0, 255, Unit::TEMPERATURE, 35},
    {REGISTERED, 1, "Registered", M, R, 0, 1, Unit::ON_OFF, 0},
    {MOVING, 1, "Moving", M, R, 0, 1, Unit::ON_OFF, 0},
    {LOCK, 1, "Lock", M, RW, 0, 1, Unit::ON_OFF, 0},
    {PUNCH, 2, "Punch", M, RW, 32, 1023, Unit::TORQUE, 32},
};

// Counted here because the header declares the array without a size, so sizeof cannot work on it
// elsewhere. It follows the rows when one is added.
const size_t registerCount = sizeof registers / sizeof registers[0];

const Register* registerAt(int address)
{
    // A register covers address up to, but not including, address + size: 37 falls in Present
    // Position, which starts at 36 with size 2. No two rows overlap, so the first match is the
    // only one.
    for (const Register& reg : registers)
        if (address >= reg.address && address < reg.address + reg.size)
            return &reg;
    // Reached for reserved bytes such as 10 or 45, for negative addresses and for 50 upwards.
    return nullptr;
}

const Register* registerStartingAt(int address)
{
    const Register* reg = registerAt(address);
    // The null test must come first, as reserved addresses give no register. 36 returns Present
    // Position, but 37, its high byte, returns nullptr.
    return reg && reg->address == address ? reg : nullptr;
}

}  // namespace ax
