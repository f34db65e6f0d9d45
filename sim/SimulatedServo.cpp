/*
 * Models a servo as a byte table plus a fractional position, with no clock of its own: motion is
 * worked out when a call passes in a later time. A read brings the motion up to that time before
 * copying bytes out. A write is first checked on a copy of the table and, if accepted, moves the
 * servo under the old settings, then swaps the copy in. A registered write passes the same check,
 * then waits until an action sends it through the ordinary write path.
 */
#include "SimulatedServo.h"

#include "StatusFlags.h"

#include <algorithm>
#include <cmath>

namespace sim {

namespace {

// Defaults of -1 are filled in per servo: goal position follows the present
// position, torque limit follows max torque.
const Register kRegisters[] = {
    {0, 2, false, 12, 0, 65535, "Model Number"},
    {2, 1, false, 24, 0, 255, "Firmware Version"},
    {3, 1, true, 1, 0, 253, "ID"},
    {4, 1, true, 1, 0, 254, "Baud Rate"},
    {5, 1, true, 250, 0, 254, "Return Delay Time"},
    {6, 2, true, 0, 0, 1023, "CW Angle Limit"},
    {8, 2, true, 1023, 0, 1023, "CCW Angle Limit"},
    {10, 1, false, 0, 0, 0, "Reserved"},
    {11, 1, true, 70, 0, 150, "Temperature Limit"},
    {12, 1, true, 60, 50, 250, "Min Voltage Limit"},
    {13, 1, true, 140, 50, 250, "Max Voltage Limit"},
    {14, 2, true, 1023, 0, 1023, "Max Torque"},
    {16, 1, true, 2, 0, 2, "Status Return Level"},
    {17, 1, true, 36, 0, 127, "Alarm LED"},
    {18, 1, true, 36, 0, 127, "Alarm Shutdown"},
    {19, 1, false, 0, 0, 0, "Reserved"},
    {20, 1, false, 0, 0, 0, "Reserved"},
    {21, 1, false, 0, 0, 0, "Reserved"},
    {22, 1, false, 0, 0, 0, "Reserved"},
    {23, 1, false, 0, 0, 0, "Reserved"},
    {24, 1, true, 0, 0, 1, "Torque Enable"},
    {25, 1, true, 0, 0, 1, "LED"},
    {26, 1, true, 1, 0, 255, "CW Compliance Margin"},
    {27, 1, true, 1, 0, 255, "CCW Compliance Margin"},
    {28, 1, true, 32, 1, 254, "CW Compliance Slope"},
    {29, 1, true, 32, 1, 254, "CCW Compliance Slope"},
    {30, 2, true, -1, 0, 1023, "Goal Position"},
    // Bit 10 is the direction in wheel mode; joint mode uses the low 10 bits.
    {32, 2, true, 0, 0, 2047, "Moving Speed"},
    {34, 2, true, -1, 0, 1023, "Torque Limit"},
    {36, 2, false, 0, 0, 65535, "Present Position"},
    {38, 2, false, 0, 0, 65535, "Present Speed"},
    {40, 2, false, 0, 0, 65535, "Present Load"},
    {42, 1, false, 120, 0, 255, "Present Voltage"},
    {43, 1, false, 35, 0, 255, "Present Temperature"},
    {44, 1, false, 0, 0, 1, "Registered"},
    {45, 1, false, 0, 0, 0, "Reserved"},
    {46, 1, false, 0, 0, 1, "Moving"},
    {47, 1, true, 0, 0, 1, "Lock"},
    {48, 2, true, 32, 32, 1023, "Punch"},
};

// 0.111 rpm per speed unit, 1024 position units over 300 degrees.
constexpr double kUnitsPerSecondPerSpeed = 0.111 * 6.0 * 1024.0 / 300.0;
// Speed 0 in joint mode means no speed control: the servo's top speed.
constexpr double kTopSpeed = 114.0 / 0.111;
// Less one, this is also the mask for the magnitude: 1124 is 1024 + 100, so 100 units in reverse.
constexpr int kDirectionBit = 1024;

}  // namespace

// Either byte of a two-byte register finds it: 31 gives the entry at 30. The entries cover 0 to 49
// without a gap, so checkWrite, having checked the range, uses the result without a null test.
const Register* registerAt(int address)
{
    for (const Register& reg : kRegisters)
        if (address >= reg.address && address < reg.address + reg.size)
            return &reg;
    return nullptr;
}

SimulatedServo::SimulatedServo(int id, int startPosition, double now)
    : position_(startPosition), lastUpdate_(now)
{
    loadDefaults();
    // Must follow loadDefaults, which sets the ID to 1.
    table_[kId] = static_cast<uint8_t>(id);
}

// Leaves position_ alone, so the servo stays where it is and its goal becomes that place.
void SimulatedServo::loadDefaults()
{
    int present = static_cast<int>(std::lround(position_)) % 1024;
    for (const Register& reg : kRegisters) {
        // A default of -1 is stored as 0 here until the lines after the loop replace it; the
        // torque limit can be copied only once max torque is loaded.
        if (reg.size == 2)
            setWord(reg.address, std::max(reg.defaultValue, 0));
        else
            table_[reg.address] = static_cast<uint8_t>(reg.defaultValue);
    }
    setWord(kPresentPosition, present);
    setWord(kGoalPosition, present);
    setWord(kTorqueLimit, word(kMaxTorque));
}

int SimulatedServo::word(int address) const
{
    return table_[address] | (table_[address + 1] << 8);
}

void SimulatedServo::setWord(int address, int value)
{
    table_[address] = static_cast<uint8_t>(value & 0xFF);
    table_[address + 1] = static_cast<uint8_t>((value >> 8) & 0xFF);
}

int SimulatedServo::read(int address, int count, uint8_t* out, double now)
{
    // Two bytes at 48 just fit; three are refused, leaving out and the motion untouched.
    if (address < 0 || address + count > kTableSize)
        return RANGE_ERROR;
    advance(now);
    std::copy_n(table_.begin() + address, count, out);
    return 0;
}

// Works out the table as it would be after the write, register by register,
// so a refused write leaves every byte as it was.
int SimulatedServo::checkWrite(int address, const std::vector<uint8_t>& bytes, Table& result) const
{
    int count = static_cast<int>(bytes.size());
    if (address < 0 || address + count > kTableSize)
        return RANGE_ERROR;
    result = table_;
    std::copy(bytes.begin(), bytes.end(), result.begin() + address);
    int status = 0;
    // Steps by whole registers, even from the middle of one: a single byte at 31 is checked as the
    // word at 30, its low byte coming from the current table. Errors of several registers are
    // combined, and an empty write passes.
    for (int a = address; a < address + count;) {
        const Register* reg = registerAt(a);
        status |= checkRegister(*reg, result);
        a = reg->address + reg->size;
    }
    return status;
}

int SimulatedServo::checkRegister(const Register& reg, const Table& result) const
{
    if (!reg.writable)
        return RANGE_ERROR;
    // The lock is taken from the current table, so the write that sets it is accepted. After that
    // no write can clear it, but reset does, through the defaults.
    bool locked = table_[kLock] != 0;
    if (locked && (reg.address <= kLastEepromAddress || reg.address == kLock))
        return RANGE_ERROR;
    int value = result[reg.address];
    if (reg.size == 2)
        value |= result[reg.address + 1] << 8;
    if (value < reg.minValue || value > reg.maxValue)
        return RANGE_ERROR;
    if (reg.address != kGoalPosition)
        return 0;
    // Joint mode refuses a goal outside the angle limits of the new table.
    int cw = result[kCwAngleLimit] | (result[kCwAngleLimit + 1] << 8);
    int ccw = result[kCcwAngleLimit] | (result[kCcwAngleLimit + 1] << 8);
    bool joint = cw != 0 || ccw != 0;
    if (joint && (value < cw || value > ccw))
        return ANGLE_LIMIT_ERROR;
    return 0;
}

int SimulatedServo::write(int address, const std::vector<uint8_t>& bytes, double now)
{
    Table result;
    int status = checkWrite(address, bytes, result);
    if (status != 0)
        return status;
    // Motion up to now ran under the old settings.
    advance(now);
    int end = address + static_cast<int>(bytes.size());
    // True if any byte falls in 30 to 33, even one at 33 alone. Torque then goes on even if the
    // same write put 0 in its register.
    bool drives = address < kMovingSpeed + 2 && end > kGoalPosition;
    table_ = result;
    if (drives)
        table_[kTorqueEnable] = 1;
    // The copy was made before the first advance, so its present position, speed and moving flag
    // are out of date. No time passes here; they are worked out again from position_ and the new
    // settings.
    advance(now);
    return 0;
}

int SimulatedServo::registerWrite(int address, const std::vector<uint8_t>& bytes, double now)
{
    Table result;
    int status = checkWrite(address, bytes, result);
    if (status != 0)
        return status;
    advance(now);
    // A later registered write replaces one still waiting.
    pendingAddress_ = address;
    pendingBytes_ = bytes;
    table_[kRegistered] = 1;
    return 0;
}

void SimulatedServo::action(double now)
{
    if (pendingAddress_ < 0)
        return;
    // Registered is cleared first so the write's own check sees the table
    // as it will stand.
    table_[kRegistered] = 0;
    // Checked again, since the lock may have been set in the meantime. The status is dropped, and
    // the pending write is forgotten even if refused.
    write(pendingAddress_, pendingBytes_, now);
    pendingAddress_ = -1;
    pendingBytes_.clear();
}

void SimulatedServo::reset(double now)
{
    // Brings position_ up to date first, because loadDefaults takes the present and goal positions
    // from it.
    advance(now);
    int id = table_[kId];
    loadDefaults();
    table_[kId] = static_cast<uint8_t>(id);
    pendingAddress_ = -1;
    pendingBytes_.clear();
}

bool SimulatedServo::wheelMode() const
{
    return word(kCwAngleLimit) == 0 && word(kCcwAngleLimit) == 0;
}

void SimulatedServo::advance(double now)
{
    double dt = std::max(0.0, now - lastUpdate_);
    // Updated with torque off too, so that idle time is not turned into motion later.
    lastUpdate_ = now;
    if (!table_[kTorqueEnable])
        showMotion(0, false);
    else if (wheelMode())
        turnWheel(dt);
    else
        seekGoal(dt);
    // 1023.6 rounds to 1024, which is shown as 0.
    int shown = static_cast<int>(std::lround(position_)) % 1024;
    setWord(kPresentPosition, shown);
}

void SimulatedServo::turnWheel(double dt)
{
    int speed = word(kMovingSpeed);
    int units = speed & (kDirectionBit - 1);
    double sign = (speed & kDirectionBit) ? -1.0 : 1.0;
    // fmod keeps the sign: 30 units back from 10 gives -20, which the next step turns into 1004.
    position_ = std::fmod(position_ + sign * units * kUnitsPerSecondPerSpeed * dt, 1024.0);
    if (position_ < 0)
        position_ += 1024.0;
    showMotion(speed, units != 0);
}

void SimulatedServo::seekGoal(double dt)
{
    int units = word(kMovingSpeed) & (kDirectionBit - 1);
    double rate = (units == 0 ? kTopSpeed : units) * kUnitsPerSecondPerSpeed;
    double diff = word(kGoalPosition) - position_;
    double step = rate * dt;
    // Stops at the goal instead of overshooting. At speed 100, about 227 units a second, going
    // from 500 to 600 reaches 522.7 after 0.1 s and ends within 0.45 s. Less than half a unit away
    // counts as arrived, even when no time has passed.
    if (std::fabs(diff) <= step || std::fabs(diff) < 0.5) {
        position_ = word(kGoalPosition);
        showMotion(0, false);
        return;
    }
    position_ += diff > 0 ? step : -step;
    // Top speed is about 1027 units, too large for the ten bits below the direction bit, so 1023
    // is shown.
    int shownUnits = units == 0 ? kDirectionBit - 1 : units;
    showMotion(shownUnits | (diff < 0 ? kDirectionBit : 0), true);
}

void SimulatedServo::showMotion(int speedValue, bool moving)
{
    setWord(kPresentSpeed, speedValue);
    table_[kMoving] = moving ? 1 : 0;
}

}  // namespace sim
