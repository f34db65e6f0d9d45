#include "SimulatedBus.h"

#include <cstddef>

namespace sim {

namespace {

// Far enough apart that a user can tell the two servos apart at a glance.
constexpr int kStartPosition[] = {512, 256};

}  // namespace

const std::vector<int>& SimulatedBus::servoIds()
{
    static const std::vector<int> ids = {1, 2};
    return ids;
}

SimulatedBus::SimulatedBus(std::set<int> absentIds, Clock clock)
    : absent_(std::move(absentIds)), clock_(clock)
{
    double now = clock_();
    for (size_t i = 0; i < servoIds().size(); ++i)
        servos_.emplace_back(servoIds()[i], kStartPosition[i], now);
}

SimulatedServo* SimulatedBus::servo(int id)
{
    if (absent_.count(id))
        return nullptr;
    for (SimulatedServo& servo : servos_)
        if (servo.id() == id)
            return &servo;
    return nullptr;
}

std::vector<SimulatedServo*> SimulatedBus::present()
{
    std::vector<SimulatedServo*> servos;
    for (SimulatedServo& s : servos_)
        if (!absent_.count(s.id()))
            servos.push_back(&s);
    return servos;
}

// A servo's status as it returns it: its own error bits and those it was
// given to raise.
int SimulatedBus::status(int id, int own) const
{
    auto raised = errorFlags_.find(id);
    return raised == errorFlags_.end() ? own : own | raised->second;
}

int SimulatedBus::ping(int id)
{
    if (!servo(id))
        return DEVICE_TIMEOUT_BIT;
    return status(id, 0);
}

int SimulatedBus::read(int id, int address, int count, std::vector<uint8_t>& out)
{
    SimulatedServo* s = servo(id);
    if (!s)
        return DEVICE_TIMEOUT_BIT;
    out.assign(static_cast<size_t>(count), 0);
    return status(id, s->read(address, count, out.data(), clock_()));
}

int SimulatedBus::write(int id, int address, const std::vector<uint8_t>& data)
{
    SimulatedServo* s = servo(id);
    if (!s)
        return DEVICE_TIMEOUT_BIT;
    return status(id, s->write(address, data, clock_()));
}

int SimulatedBus::regWrite(int id, int address, const std::vector<uint8_t>& data)
{
    SimulatedServo* s = servo(id);
    if (!s)
        return DEVICE_TIMEOUT_BIT;
    return status(id, s->registerWrite(address, data, clock_()));
}

int SimulatedBus::reset(int id)
{
    SimulatedServo* s = servo(id);
    if (!s)
        return DEVICE_TIMEOUT_BIT;
    s->reset(clock_());
    return status(id, 0);
}

void SimulatedBus::action()
{
    for (SimulatedServo* s : present())
        s->action(clock_());
}

void SimulatedBus::syncWrite(int address, int, const std::vector<gateway::SyncEntry>& entries)
{
    for (const gateway::SyncEntry& entry : entries)
        if (SimulatedServo* s = servo(entry.id))
            s->write(address, entry.data, clock_());
}

}  // namespace sim
