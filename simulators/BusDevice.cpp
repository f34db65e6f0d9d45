#include "BusDevice.h"

#include "ControlTable.h"
#include "Gateway.h"
#include "SimulatedServo.h"
#include "StatusFlags.h"

#include <cstdio>

namespace sim {

namespace {

constexpr double kReturnDelayUnit = 2e-6;

// The entries of a SYNC_WRITE's params: address, data length, {id data}...;
// false if they do not divide evenly.
bool syncEntries(const std::vector<uint8_t>& p, std::vector<gateway::SyncEntry>& entries)
{
    if (p.size() < 2 || p[1] == 0 || (p.size() - 2) % (p[1] + 1u) != 0)
        return false;
    for (size_t at = 2; at < p.size(); at += p[1] + 1u)
        entries.push_back({p[at], std::vector<uint8_t>(p.begin() + at + 1, p.begin() + at + 1 + p[1])});
    return true;
}

bool answersAt(int level, int code)
{
    return code == p1::kPing || level >= 2 || (level == 1 && code == p1::kRead);
}

}  // namespace

BusDevice::BusDevice(SimulatedBus& bus) : bus_(bus) {}

BusAnswer BusDevice::answer(const p1::Packet& in, bool intact)
{
    BusAnswer answer;
    answer.meaning = gateway::describeInstruction(in);
    if (in.id == p1::kBroadcast) {
        if (intact)
            broadcast(in);
        answer.outcome = "broadcast: no status";
        return answer;
    }
    SimulatedServo* servo = bus_.servo(in.id);
    if (!servo) {
        answer.outcome = "no servo answers to this id";
        return answer;
    }
    // The level and delay in force when the instruction came decide the answer.
    int level = servo->byte(ax::STATUS_RETURN_LEVEL);
    double delay = servo->byte(ax::RETURN_DELAY_TIME) * kReturnDelayUnit;
    std::vector<uint8_t> params;
    int error = CHECKSUM_ERROR;
    if (intact)
        error = run(*servo, in, params);
    if (!answersAt(level, in.code)) {
        answer.outcome = "no status at Status Return Level " + std::to_string(level);
        return answer;
    }
    answer.replies = true;
    answer.packet = p1::encode(in.id, error, params);
    answer.returnDelay = delay;
    char text[32];
    std::snprintf(text, sizeof text, "status %02X", error);
    answer.outcome = text + (params.empty() ? "" : ", data " + p1::hex(params));
    return answer;
}

// Returns the servo's error flags; read data go into params.
int BusDevice::run(SimulatedServo& servo, const p1::Packet& in, std::vector<uint8_t>& params)
{
    const std::vector<uint8_t>& p = in.params;
    double now = bus_.now();
    std::vector<uint8_t> data(p.size() > 1 ? p.begin() + 1 : p.end(), p.end());
    switch (in.code) {
    case p1::kPing:
        if (!p.empty())
            return INSTRUCTION_ERROR;
        return 0;
    case p1::kRead: {
        if (p.size() != 2)
            return INSTRUCTION_ERROR;
        std::vector<uint8_t> out(p[1]);
        int error = servo.read(p[0], p[1], out.data(), now);
        if (error == 0)
            params = out;
        return error;
    }
    case p1::kWrite:
    case p1::kRegWrite:
        if (p.size() < 2)
            return INSTRUCTION_ERROR;
        return in.code == p1::kWrite ? servo.write(p[0], data, now)
                                     : servo.registerWrite(p[0], data, now);
    case p1::kAction:
        if (!p.empty())
            return INSTRUCTION_ERROR;
        servo.action(now);
        return 0;
    case p1::kReset:
        if (!p.empty())
            return INSTRUCTION_ERROR;
        servo.reset(now);
        return 0;
    default:   // SYNC_WRITE to one servo, or an unknown instruction
        return INSTRUCTION_ERROR;
    }
}

void BusDevice::broadcast(const p1::Packet& in)
{
    const std::vector<uint8_t>& p = in.params;
    double now = bus_.now();
    std::vector<gateway::SyncEntry> entries;
    switch (in.code) {
    case p1::kAction:
        bus_.action();
        break;
    case p1::kSyncWrite:
        if (syncEntries(p, entries))
            bus_.syncWrite(p[0], p[1], entries);
        break;
    case p1::kWrite:
    case p1::kRegWrite:
        if (p.size() < 2)
            break;
        for (SimulatedServo* s : bus_.present()) {
            std::vector<uint8_t> data(p.begin() + 1, p.end());
            if (in.code == p1::kWrite)
                s->write(p[0], data, now);
            else
                s->registerWrite(p[0], data, now);
        }
        break;
    case p1::kReset:
        for (SimulatedServo* s : bus_.present())
            s->reset(now);
        break;
    default:   // PING and READ get nothing from a broadcast
        break;
    }
}

}  // namespace sim
