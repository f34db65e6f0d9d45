#include "BusDevice.h"

#include "ControlTable.h"
#include "Gateway.h"
#include "SimulatedServo.h"
#include "StatusFlags.h"

#include <cmath>
#include <cstdio>

namespace sim {

namespace {

constexpr double kReturnDelayUnit = 2e-6;

// The entries of a SYNC_WRITE's params: address, data length, {id data}...;
// false if they do not divide evenly.
bool syncEntries(const std::vector<uint8_t>& p, std::vector<gateway::SyncEntry>& entries)
{
    // Each entry takes 1 + length bytes after the two leading ones: with length 2, eight params
    // give (8 - 2) % 3 = 0 and so two entries, while nine are refused. The check also keeps the
    // slices below within p. A packet with a length but no entries is accepted.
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

// The servos among these that hear bytes sent at lineRate.
std::vector<SimulatedServo*> hearing(const std::vector<SimulatedServo*>& servos, double lineRate)
{
    std::vector<SimulatedServo*> heard;
    for (SimulatedServo* s : servos)
        if (s->hears(lineRate))
            heard.push_back(s);
    return heard;
}

std::string rate(double bitsPerSecond)
{
    return std::to_string(std::lround(bitsPerSecond)) + " baud";
}

// Needs a whole status packet: the error byte is at index 4, after FF FF, id and length, and the
// last byte is the checksum. FF FF 01 04 00 20 03 D7 gives status 00 and the data bytes 20 and 03.
std::string statusWords(const std::vector<uint8_t>& packet)
{
    char text[32];
    std::snprintf(text, sizeof text, "status %02X", packet[4]);
    std::vector<uint8_t> params(packet.begin() + 5, packet.end() - 1);
    return text + (params.empty() ? "" : ", data " + p1::hex(params));
}

}  // namespace

BusDevice::BusDevice(SimulatedBus& bus) : bus_(bus) {}

BusAnswer BusDevice::answer(const p1::Packet& in, bool intact, double lineRate)
{
    BusAnswer answer;
    answer.meaning = gateway::describeInstruction(in);
    if (in.id == p1::kBroadcast) {
        if (intact)
            broadcast(hearing(bus_.present(), lineRate), in);
        answer.outcome = "broadcast: no status";
        return answer;
    }
    std::vector<SimulatedServo*> addressed = bus_.answering(in.id);
    if (addressed.empty()) {
        answer.outcome = "no servo answers to this id";
        return answer;
    }
    // Filtered apart from the lookup by id, so that the trace can tell a missing servo from one
    // that runs at another rate.
    std::vector<SimulatedServo*> heard = hearing(addressed, lineRate);
    if (heard.empty()) {
        answer.outcome = "servo " + std::to_string(in.id) + " runs at " +
                         rate(addressed.front()->baudRate()) + ", the bus at " + rate(lineRate) +
                         ": it hears nothing";
        return answer;
    }
    for (SimulatedServo* servo : heard) {
        // The level and delay in force when the instruction came decide the
        // answer; a new rate or id takes effect after it.
        int level = servo->byte(ax::STATUS_RETURN_LEVEL);
        double delay = servo->byte(ax::RETURN_DELAY_TIME) * kReturnDelayUnit;
        std::vector<uint8_t> params;
        // A broken packet does not reach run(), so it changes no register and its status carries
        // no data. The return level still decides whether the error is sent at all.
        int error = intact ? run(*servo, in, params) : int{CHECKSUM_ERROR};
        if (!answersAt(level, in.code)) {
            answer.outcome += (answer.outcome.empty() ? "" : "; ") +
                              std::string("no status at Status Return Level ") + std::to_string(level);
            continue;
        }
        answer.statuses.push_back({p1::encode(in.id, error, params), delay});
        answer.outcome += (answer.outcome.empty() ? "" : "; ") +
                          statusWords(answer.statuses.back().packet);
    }
    if (answer.statuses.size() > 1)
        answer.outcome = std::to_string(answer.statuses.size()) +
                         " servos answer at once, and their statuses overlap on the bus: " +
                         answer.outcome;
    return answer;
}

// Returns the servo's error flags; read data go into params.
int BusDevice::run(SimulatedServo& servo, const p1::Packet& in, std::vector<uint8_t>& params)
{
    const std::vector<uint8_t>& p = in.params;
    term::Instant now = bus_.now();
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
        return servo.action(now);
    case p1::kReset:
        if (!p.empty())
            return INSTRUCTION_ERROR;
        servo.reset(now);
        return 0;
    default:   // SYNC_WRITE to one servo, or an unknown instruction
        return INSTRUCTION_ERROR;
    }
}

void BusDevice::broadcast(const std::vector<SimulatedServo*>& heard, const p1::Packet& in)
{
    const std::vector<uint8_t>& p = in.params;
    term::Instant now = bus_.now();
    std::vector<gateway::SyncEntry> entries;
    switch (in.code) {
    case p1::kAction:
        for (SimulatedServo* s : heard)
            s->action(now);
        break;
    case p1::kSyncWrite:
        if (!syncEntries(p, entries))
            break;
        for (const gateway::SyncEntry& entry : entries)
            for (SimulatedServo* s : heard)
                if (s->id() == entry.id)
                    s->write(p[0], entry.data, now);
        break;
    case p1::kWrite:
    case p1::kRegWrite:
        if (p.size() < 2)
            break;
        for (SimulatedServo* s : heard) {
            std::vector<uint8_t> data(p.begin() + 1, p.end());
            if (in.code == p1::kWrite)
                s->write(p[0], data, now);
            else
                s->registerWrite(p[0], data, now);
        }
        break;
    case p1::kReset:
        for (SimulatedServo* s : heard)
            s->reset(now);
        break;
    default:   // PING and READ get nothing from a broadcast
        break;
    }
}

}  // namespace sim
