/*
 * Keeps a map from servo id to the levels last read from it, where a missing entry and a negative
 * field both mean unknown. note fills an entry from register bytes, and forget drops one.
 * configPending_ carries a registered change over to actionSent, which then clears the whole map.
 */
#include "ServoLevels.h"

namespace gateway {

namespace {

// Registers that change how, or whether, a servo answers.
constexpr int kConfigRegisters[] = {ax::ID, ax::BAUD_RATE, ax::RETURN_DELAY_TIME,
                                    ax::STATUS_RETURN_LEVEL};

}  // namespace

bool ServoLevels::touchesConfig(int address, size_t count)
{
    // The range is half open: 2 bytes at 15 reach register 16, 1 byte at 15 does not.
    for (int reg : kConfigRegisters)
        if (reg >= address && reg < address + static_cast<int>(count))
            return true;
    return false;
}

ServoLevels::Levels ServoLevels::of(int id) const
{
    auto it = levels_.find(id);
    return it != levels_.end() ? it->second : Levels();
}

Duration ServoLevels::returnDelay(int id) const
{
    Duration delay = of(id).returnDelay;
    return delay >= Duration::zero() ? delay : BusTiming::kMaxReturnDelay;
}

bool ServoLevels::note(int id, int address, const std::vector<uint8_t>& data)
{
    int end = address + static_cast<int>(data.size());
    if (address > ax::STATUS_RETURN_LEVEL || end <= ax::STATUS_RETURN_LEVEL)
        return false;
    Levels& levels = levels_[id];
    levels.statusLevel = data[static_cast<size_t>(ax::STATUS_RETURN_LEVEL - address)];
    // A read that starts past register 5 leaves the delay as it was. With 12 bytes from 5, the
    // delay is data[0] and the level data[11].
    if (address <= ax::RETURN_DELAY_TIME && end > ax::RETURN_DELAY_TIME)
        levels.returnDelay =
            data[static_cast<size_t>(ax::RETURN_DELAY_TIME - address)] * BusTiming::kReturnDelayUnit;
    return true;
}

bool ServoLevels::forget(int id)
{
    auto it = levels_.find(id);
    if (it == levels_.end())
        return false;
    bool known = it->second.statusLevel >= 0;
    levels_.erase(it);
    return known;
}

void ServoLevels::forgetAll()
{
    levels_.clear();
    configPending_ = false;
}

void ServoLevels::actionSent()
{
    // The flag does not say which servo was changed, so every entry goes.
    if (configPending_)
        levels_.clear();
    configPending_ = false;
}

}  // namespace gateway
