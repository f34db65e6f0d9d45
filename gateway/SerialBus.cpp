#include "SerialBus.h"

#include "StopSignals.h"

#include <algorithm>

namespace gateway {

namespace {

// A loop rather than insert: gcc 12 warns about a range insert after an
// initializer list, wrongly.
void append(std::vector<uint8_t>& to, const std::vector<uint8_t>& from)
{
    for (uint8_t b : from)
        to.push_back(b);
}

}  // namespace

SerialBus::SerialBus(BusLine& line, const Trace& trace, bool echo)
    : line_(line), trace_(trace), echoAsked_(echo), echo_(echo),
      byteTime_(10.0 / static_cast<double>(line.baud())), strays_(owed_)
{
}

void SerialBus::beginRequest()
{
    requestDeadline_ = term::now() + term::seconds(kRequestBudget);
    ++request_;
    if (line_.gone())
        trace_.line("--", "", "the bus line " + line_.path() + " is gone: nothing is sent");
}

int SerialBus::ping(int id)
{
    Status status;
    return transact(id, p1::kPing, {}, 0, status);
}

// Sent whatever level is believed: a READ that gets no status costs its wait,
// and a level believed wrongly would cost every value.
int SerialBus::read(int id, int address, int count, std::vector<uint8_t>& out)
{
    out.clear();
    Status status;
    int error = transact(id, p1::kRead, {static_cast<uint8_t>(address), static_cast<uint8_t>(count)},
                         static_cast<size_t>(count), status);
    if (error & DEVICE_TIMEOUT_BIT)
        return error;
    // A servo refusing the READ: its flags, and no value.
    if (status.params.size() != static_cast<size_t>(count))
        return DEVICE_TIMEOUT_BIT | error;
    noteLevels(id, address, status.params);
    out = status.params;
    return error;
}

int SerialBus::write(int id, int address, const std::vector<uint8_t>& data)
{
    return command(p1::kWrite, id, address, data);
}

int SerialBus::regWrite(int id, int address, const std::vector<uint8_t>& data)
{
    return command(p1::kRegWrite, id, address, data);
}

int SerialBus::reset(int id)
{
    Known known = learn(id);
    int error;
    if (known.statusLevel >= 0 && known.statusLevel < 2) {
        bool sent = send(id, p1::kReset, {}, "no status at Status Return Level " +
                                                 std::to_string(known.statusLevel));
        error = sent ? 0 : int{DEVICE_TIMEOUT_BIT};
    } else {
        Status status;
        error = transact(id, p1::kReset, {}, 0, status);
    }
    // A real servo comes back with the factory id, rate and levels.
    known_.erase(id);
    known_.erase(1);
    return error;
}

void SerialBus::action()
{
    send(p1::kBroadcast, p1::kAction, {}, "broadcast: no status awaited");
    if (configPending_)
        known_.clear();
    configPending_ = false;
}

// A packet's length byte counts at most 255, so a long list goes out as
// several whole SYNC_WRITEs, one right after the other.
void SerialBus::syncWrite(int address, int width, const std::vector<SyncEntry>& entries)
{
    size_t perPacket = (p1::kMaxParams - 2) / (1 + static_cast<size_t>(width));
    size_t parts = (entries.size() + perPacket - 1) / perPacket;
    for (size_t first = 0; first < entries.size(); first += perPacket) {
        std::vector<uint8_t> params = {static_cast<uint8_t>(address), static_cast<uint8_t>(width)};
        for (size_t i = first; i < std::min(entries.size(), first + perPacket); ++i) {
            params.push_back(static_cast<uint8_t>(entries[i].id));
            append(params, entries[i].data);
        }
        std::string note = "broadcast: no status awaited";
        if (parts > 1)
            note += "; part " + std::to_string(first / perPacket + 1) + " of " +
                    std::to_string(parts) + ", as one packet holds " + std::to_string(perPacket) +
                    " servos";
        if (!send(p1::kBroadcast, p1::kSyncWrite, params, note))
            break;
    }
    for (const SyncEntry& entry : entries)
        if (touchesConfig(address, entry.data.size()))
            known_.erase(entry.id);
}

bool SerialBus::probe(int id)
{
    requestDeadline_ = term::now() + term::seconds(1.0);
    ++request_;
    Status status;
    return !(transact(id, p1::kPing, {}, 0, status, 1) & DEVICE_TIMEOUT_BIT);
}

// WRITE and REG_WRITE: waited for unless the servo's level says no status
// will come.
int SerialBus::command(int code, int id, int address, const std::vector<uint8_t>& data)
{
    Known known = learn(id);
    std::vector<uint8_t> params = {static_cast<uint8_t>(address)};
    append(params, data);
    int error;
    if (known.statusLevel >= 0 && known.statusLevel < 2) {
        bool sent = send(id, code, params, "no status at Status Return Level " +
                                               std::to_string(known.statusLevel));
        error = sent ? 0 : int{DEVICE_TIMEOUT_BIT};
    } else {
        Status status;
        error = transact(id, code, params, 0, status);
    }
    if (touchesConfig(address, data.size())) {
        if (code == p1::kWrite)
            forget(id, "a write to its configuration");
        else
            configPending_ = true;
    }
    return error;
}

std::string SerialBus::servo(int id)
{
    return "servo " + std::to_string(id);
}

}  // namespace gateway
