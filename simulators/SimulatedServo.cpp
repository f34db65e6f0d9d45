#include "SimulatedServo.h"

#include "StatusFlags.h"

#include <algorithm>
#include <cmath>

namespace sim {

namespace {

// 0.111 rpm per speed unit, 1024 position units over 300 degrees.
constexpr double kUnitsPerSecondPerSpeed = 0.111 * 6.0 * 1024.0 / 300.0;
// Speed 0 in joint mode means no speed control: the servo's top speed.
constexpr double kTopSpeed = 114.0 / 0.111;
constexpr int kDirectionBit = 1024;

}  // namespace

SimulatedServo::SimulatedServo(const ServoSetup& setup, int startPosition, term::Instant now)
    : model_(setup.model), position_(startPosition), lastUpdate_(now)
{
    loadDefaults();
    table_[ax::ID] = static_cast<uint8_t>(setup.id);
    table_[ax::BAUD_RATE] = static_cast<uint8_t>(setup.baudValue);
}

int SimulatedServo::baudValueFor(double baud)
{
    if (baud <= 0)
        return -1;
    const ax::Register* reg = ax::registerStartingAt(ax::BAUD_RATE);
    long value = std::lround(2000000.0 / baud - 1);
    value = std::min<long>(std::max<long>(value, reg->min), reg->max);
    double rate = rateOf(static_cast<int>(value));
    return std::fabs(rate - baud) <= kRateTolerance * rate ? static_cast<int>(value) : -1;
}

bool SimulatedServo::hears(double lineRate) const
{
    double own = baudRate();
    return std::fabs(lineRate - own) <= kRateTolerance * own;
}

// The factory values; the reserved bytes, which no register holds, read 0.
// Where the table has no fixed value (-1), the servo's state fills it in:
// goal and present position are where it stands, the torque limit is its
// max torque. The model number is the servo's own.
void SimulatedServo::loadDefaults()
{
    int present = static_cast<int>(std::lround(position_)) % 1024;
    table_.fill(0);
    for (size_t i = 0; i < ax::registerCount; ++i) {
        const ax::Register& reg = ax::registers[i];
        int value = std::max(reg.initial, 0);
        if (reg.size == 2)
            setWord(reg.address, value);
        else
            table_[reg.address] = static_cast<uint8_t>(value);
    }
    setWord(ax::PRESENT_POSITION, present);
    setWord(ax::GOAL_POSITION, present);
    setWord(ax::TORQUE_LIMIT, word(ax::MAX_TORQUE));
    setWord(ax::MODEL_NUMBER, model_);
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

int SimulatedServo::read(int address, int count, uint8_t* out, term::Instant now)
{
    if (address < 0 || address + count > ax::TABLE_SIZE)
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
    if (address < 0 || address + count > ax::TABLE_SIZE)
        return RANGE_ERROR;
    result = table_;
    std::copy(bytes.begin(), bytes.end(), result.begin() + address);
    int status = 0;
    for (int a = address; a < address + count;) {
        const ax::Register* reg = ax::registerAt(a);
        if (!reg) {
            // A reserved byte: nothing may be written there.
            status |= RANGE_ERROR;
            ++a;
            continue;
        }
        status |= checkRegister(*reg, result);
        a = reg->address + reg->size;
    }
    return status;
}

int SimulatedServo::checkRegister(const ax::Register& reg, const Table& result) const
{
    if (reg.access != ax::Access::RW)
        return RANGE_ERROR;
    bool locked = table_[ax::LOCK] != 0;
    if (locked && (reg.address <= ax::LAST_EEPROM_ADDRESS || reg.address == ax::LOCK))
        return RANGE_ERROR;
    int value = result[reg.address];
    if (reg.size == 2)
        value |= result[reg.address + 1] << 8;
    if (value < reg.min || value > reg.max)
        return RANGE_ERROR;
    if (reg.address != ax::GOAL_POSITION)
        return 0;
    // Joint mode refuses a goal outside the angle limits of the new table.
    int cw = result[ax::CW_ANGLE_LIMIT] | (result[ax::CW_ANGLE_LIMIT + 1] << 8);
    int ccw = result[ax::CCW_ANGLE_LIMIT] | (result[ax::CCW_ANGLE_LIMIT + 1] << 8);
    bool joint = cw != 0 || ccw != 0;
    if (joint && (value < cw || value > ccw))
        return ANGLE_LIMIT_ERROR;
    return 0;
}

int SimulatedServo::write(int address, const std::vector<uint8_t>& bytes, term::Instant now)
{
    Table result;
    int status = checkWrite(address, bytes, result);
    if (status != 0)
        return status;
    // Motion up to now ran under the old settings.
    advance(now);
    int end = address + static_cast<int>(bytes.size());
    bool drives = address < ax::MOVING_SPEED + 2 && end > ax::GOAL_POSITION;
    table_ = result;
    if (drives)
        table_[ax::TORQUE_ENABLE] = 1;
    advance(now);
    return 0;
}

int SimulatedServo::registerWrite(int address, const std::vector<uint8_t>& bytes,
                                  term::Instant now)
{
    Table result;
    int status = checkWrite(address, bytes, result);
    if (status != 0)
        return status;
    advance(now);
    pendingAddress_ = address;
    pendingBytes_ = bytes;
    table_[ax::REGISTERED] = 1;
    return 0;
}

int SimulatedServo::action(term::Instant now)
{
    if (pendingAddress_ < 0)
        return INSTRUCTION_ERROR;
    // Registered is cleared first so the write's own check sees the table
    // as it will stand.
    table_[ax::REGISTERED] = 0;
    int status = write(pendingAddress_, pendingBytes_, now);
    pendingAddress_ = -1;
    pendingBytes_.clear();
    return status;
}

void SimulatedServo::reset(term::Instant now)
{
    advance(now);
    loadDefaults();
    pendingAddress_ = -1;
    pendingBytes_.clear();
}

bool SimulatedServo::moveByHand(int position, term::Instant now)
{
    advance(now);
    if (table_[ax::TORQUE_ENABLE])
        return false;
    position_ = position;
    setWord(ax::PRESENT_POSITION, position);
    return true;
}

bool SimulatedServo::wheelMode() const
{
    return word(ax::CW_ANGLE_LIMIT) == 0 && word(ax::CCW_ANGLE_LIMIT) == 0;
}

void SimulatedServo::advance(term::Instant now)
{
    double dt = std::max(0.0, term::inSeconds(now - lastUpdate_));
    lastUpdate_ = now;
    if (!table_[ax::TORQUE_ENABLE])
        showMotion(0, false);
    else if (wheelMode())
        turnWheel(dt);
    else
        seekGoal(dt);
    int shown = static_cast<int>(std::lround(position_)) % 1024;
    setWord(ax::PRESENT_POSITION, shown);
}

void SimulatedServo::turnWheel(double dt)
{
    int speed = word(ax::MOVING_SPEED);
    int units = speed & (kDirectionBit - 1);
    double sign = (speed & kDirectionBit) ? -1.0 : 1.0;
    position_ = std::fmod(position_ + sign * units * kUnitsPerSecondPerSpeed * dt, 1024.0);
    if (position_ < 0)
        position_ += 1024.0;
    showMotion(speed, units != 0);
}

void SimulatedServo::seekGoal(double dt)
{
    int units = word(ax::MOVING_SPEED) & (kDirectionBit - 1);
    double rate = (units == 0 ? kTopSpeed : units) * kUnitsPerSecondPerSpeed;
    double diff = word(ax::GOAL_POSITION) - position_;
    double step = rate * dt;
    if (std::fabs(diff) <= step || std::fabs(diff) < 0.5) {
        position_ = word(ax::GOAL_POSITION);
        showMotion(0, false);
        return;
    }
    position_ += diff > 0 ? step : -step;
    int shownUnits = units == 0 ? kDirectionBit - 1 : units;
    showMotion(shownUnits | (diff < 0 ? kDirectionBit : 0), true);
}

void SimulatedServo::showMotion(int speedValue, bool moving)
{
    setWord(ax::PRESENT_SPEED, speedValue);
    table_[ax::MOVING] = moving ? 1 : 0;
}

}  // namespace sim
