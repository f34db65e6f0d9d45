#include "SerialBus.h"

#include "BusDevice.h"
#include "ControlTable.h"
#include "Line.h"
#include "StatusReader.h"

#include <algorithm>
#include <cstdio>

namespace sim {

namespace {

constexpr double kReturnDelayUnit = 2e-6;
// Until a servo's own is known: the largest register 5 allows.
constexpr double kMaxReturnDelay = 254 * kReturnDelayUnit;
// Return Delay Time (5) to Status Return Level (16), read in one go.
constexpr int kLearnFrom = kReturnDelayTime;
constexpr int kLearnCount = kStatusReturnLevel - kReturnDelayTime + 1;
// Registers that change how, or whether, a servo answers.
constexpr int kConfigRegisters[] = {kId, kId + 1, kReturnDelayTime, kStatusReturnLevel};

std::string statusWords(int error, const std::vector<uint8_t>& params)
{
    char text[32];
    std::snprintf(text, sizeof text, "status %02X", error);
    return text + (params.empty() ? std::string() : ", data " + p1::hex(params));
}

// A loop rather than insert: gcc 12 warns about a range insert after an
// initializer list, wrongly.
void append(std::vector<uint8_t>& to, const std::vector<uint8_t>& from)
{
    for (uint8_t b : from)
        to.push_back(b);
}

std::string ms(double seconds)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f ms", seconds * 1000);
    return text;
}

}  // namespace

SerialBus::SerialBus(BusLine& line, const Trace& trace, bool echo)
    : line_(line), trace_(trace), echo_(echo), byteTime_(10.0 / static_cast<double>(line.baud()))
{
}

void SerialBus::beginRequest()
{
    requestDeadline_ = monotonicNow() + kRequestBudget;
}

// The SDK's rule, with the servo's own return delay in it: every byte both
// ways, the wait before the servo answers, the adapter's latency at both
// ends of the exchange, and the margin.
double SerialBus::timeout(size_t sent, size_t expected, int id) const
{
    auto it = known_.find(id);
    double delay = it != known_.end() ? it->second.returnDelay : kMaxReturnDelay;
    return static_cast<double>(sent + expected) * byteTime_ + delay + 2 * line_.latency() + kMargin;
}

int SerialBus::ping(int id)
{
    Status status;
    return transact(id, p1::kPing, {}, 0, status);
}

int SerialBus::read(int id, int address, int count, std::vector<uint8_t>& out)
{
    auto it = known_.find(id);
    if (it != known_.end() && it->second.statusLevel == 0) {
        trace_.line("--", "", "servo " + std::to_string(id) +
                                  " answers no READ at Status Return Level 0: not sent");
        return kNoAnswer;
    }
    Status status;
    int error = transact(id, p1::kRead, {static_cast<uint8_t>(address), static_cast<uint8_t>(count)},
                         static_cast<size_t>(count), status);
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
    const Known* known = learn(id);
    if (!known)
        return kNoAnswer;
    int error = 0;
    if (known->statusLevel < 2) {
        send(id, p1::kReset, {}, "no status at Status Return Level " +
                                     std::to_string(known->statusLevel));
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

void SerialBus::syncWrite(int address, int width, const std::vector<SyncEntry>& entries)
{
    std::vector<uint8_t> params = {static_cast<uint8_t>(address), static_cast<uint8_t>(width)};
    for (const SyncEntry& entry : entries) {
        params.push_back(static_cast<uint8_t>(entry.id));
        append(params, entry.data);
    }
    send(p1::kBroadcast, p1::kSyncWrite, params, "broadcast: no status awaited");
    for (const SyncEntry& entry : entries)
        if (touchesConfig(address, entry.data.size()))
            known_.erase(entry.id);
}

bool SerialBus::probe(int id)
{
    requestDeadline_ = monotonicNow() + 1.0;
    Status status;
    return !(transact(id, p1::kPing, {}, 0, status, 1) & kNoAnswer);
}

// WRITE and REG_WRITE: sent only to a servo that answers, and waited for
// only where the servo's level says a status will come.
int SerialBus::command(int code, int id, int address, const std::vector<uint8_t>& data)
{
    const Known* known = learn(id);
    if (!known)
        return kNoAnswer;
    std::vector<uint8_t> params = {static_cast<uint8_t>(address)};
    append(params, data);
    int error = 0;
    if (known->statusLevel < 2) {
        send(id, code, params, "no status at Status Return Level " +
                                   std::to_string(known->statusLevel));
    } else {
        Status status;
        error = transact(id, code, params, 0, status);
    }
    if (touchesConfig(address, data.size())) {
        if (code == p1::kWrite)
            known_.erase(id);
        else
            configPending_ = true;
    }
    return error;
}

// What the servo will answer, read from it once; nullptr for a servo that
// answers neither a READ nor a PING, to which nothing more is sent.
const SerialBus::Known* SerialBus::learn(int id)
{
    auto it = known_.find(id);
    if (it != known_.end())
        return &it->second;
    Status status;
    int error = transact(id, p1::kRead, {kLearnFrom, kLearnCount}, kLearnCount, status);
    if (!(error & kNoAnswer) && status.params.size() == static_cast<size_t>(kLearnCount)) {
        Known known = {status.params[kStatusReturnLevel - kLearnFrom],
                       status.params[0] * kReturnDelayUnit};
        trace_.line("--", "", "servo " + std::to_string(id) + ": Status Return Level " +
                                  std::to_string(known.statusLevel) + ", return delay " +
                                  std::to_string(status.params[0] * 2) + " us");
        return &(known_[id] = known);
    }
    if (!(transact(id, p1::kPing, {}, 0, status) & kNoAnswer)) {
        trace_.line("--", "", "servo " + std::to_string(id) +
                                  " answers PING but not READ: Status Return Level 0");
        return &(known_[id] = Known{0, kMaxReturnDelay});
    }
    trace_.line("--", "", "servo " + std::to_string(id) + " answers neither READ nor PING: not sent");
    return nullptr;
}

bool SerialBus::touchesConfig(int address, size_t count)
{
    for (int reg : kConfigRegisters)
        if (reg >= address && reg < address + static_cast<int>(count))
            return true;
    return false;
}

int SerialBus::transact(int id, int code, const std::vector<uint8_t>& params, size_t expected,
                        Status& status, int attempts)
{
    p1::Packet instruction{id, code, params};
    std::vector<uint8_t> packet = p1::encode(id, code, params);
    double wait = timeout(packet.size(), p1::kOverhead + expected, id);
    for (int i = 0; i < attempts && !line_.gone(); ++i) {
        if (monotonicNow() + wait > requestDeadline_) {
            trace_.line("--", "", "no time left in the reply's budget for " +
                                      describeInstruction(instruction));
            break;
        }
        Outcome outcome = attempt(instruction, packet, expected, wait, status);
        if (outcome == Outcome::Status)
            return status.error;
        if (outcome == Outcome::Gone)
            break;
    }
    status = Status();
    return kNoAnswer;
}

SerialBus::Outcome SerialBus::attempt(const p1::Packet& instruction,
                                      const std::vector<uint8_t>& packet, size_t expected,
                                      double wait, Status& status)
{
    double deadline = monotonicNow() + wait;
    if (!line_.flushInput())
        return Outcome::Gone;
    if (!line_.writeAll(packet.data(), packet.size(), deadline)) {
        trace_.line("=>", p1::hex(packet), line_.gone() ? "the bus line went away"
                                                        : "not sent: the line does not take it");
        return line_.gone() ? Outcome::Gone : Outcome::None;
    }
    // Words for the trace only when there is one: they would cost more than
    // the rest of the transaction's own work.
    if (trace_.enabled())
        trace_.line("=>", p1::hex(packet), describeInstruction(instruction) + ", waiting " + ms(wait));
    return collect(packet, expected, deadline, status);
}

// Reads until the addressed servo's status packet is complete, or the
// deadline. Anything else that comes first ends the attempt.
SerialBus::Outcome SerialBus::collect(const std::vector<uint8_t>& packet, size_t expected,
                                      double deadline, Status& status)
{
    std::vector<uint8_t> got;
    StatusReader reader(packet, expected, echo_);
    size_t used = 0;
    for (;;) {
        BusLine::Read r = line_.readSome(got, deadline);
        if (r == BusLine::Read::Gone) {
            trace_.line("<=", p1::hex(got), "the bus line went away");
            return Outcome::Gone;
        }
        if (r == BusLine::Read::Timeout) {
            trace_.line("<=", p1::hex(got),
                        got.empty() ? "nothing came" : "no complete status packet came");
            return Outcome::None;
        }
        StatusReader::State state = StatusReader::State::Waiting;
        while (used < got.size() && state == StatusReader::State::Waiting)
            state = reader.feed(got[used++]);
        if (reader.echoes() > 0)
            noteEcho();
        if (state == StatusReader::State::Failed) {
            trace_.line("<=", p1::hex(got), reader.why());
            return Outcome::None;
        }
        if (state == StatusReader::State::Done) {
            status.error = reader.error();
            status.params = reader.params();
            if (trace_.enabled())
                trace_.line("<=", p1::hex(got), statusWords(status.error, status.params));
            return Outcome::Status;
        }
    }
}

// Without --echo, a packet that comes back exactly as it went out is the
// line's echo, not a servo's answer: it is dropped, and the user told once.
void SerialBus::noteEcho()
{
    if (echoNoted_)
        return;
    echoNoted_ = true;
    std::fprintf(stderr, "servo-gateway: the bus line %s echoes what is sent; run with --echo\n",
                 line_.path().c_str());
}

// A packet that gets no status: a broadcast, or a servo that does not send one.
void SerialBus::send(int id, int code, const std::vector<uint8_t>& params, const std::string& note)
{
    std::vector<uint8_t> packet = p1::encode(id, code, params);
    double deadline = monotonicNow() + static_cast<double>(packet.size()) * byteTime_ +
                      2 * line_.latency() + kMargin;
    if (!line_.flushInput())
        return;
    bool sent = line_.writeAll(packet.data(), packet.size(), deadline);
    trace_.line("=>", p1::hex(packet), describeInstruction(p1::Packet{id, code, params}) + ", " +
                                           (sent ? note : "not sent: the line does not take it"));
    if (sent && echo_)
        readEcho(packet, deadline);
}

void SerialBus::readEcho(const std::vector<uint8_t>& packet, double deadline)
{
    std::vector<uint8_t> got;
    while (got.size() < packet.size())
        if (line_.readSome(got, deadline) != BusLine::Read::Data)
            break;
    bool same = got.size() >= packet.size() &&
                std::equal(packet.begin(), packet.end(), got.begin());
    trace_.line("<=", p1::hex(got), same ? "the echo of what was sent"
                                         : "the echo differs from what was sent");
}

}  // namespace sim
