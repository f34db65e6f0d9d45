#include "SerialBus.h"

#include "ControlTable.h"
#include "StopSignals.h"
#include "TraceWords.h"

#include <algorithm>
#include <cstdio>

namespace gateway {

namespace {

constexpr double kReturnDelayUnit = 2e-6;
// Until a servo's own is known: the largest register 5 allows.
constexpr double kMaxReturnDelay = 254 * kReturnDelayUnit;
// Return Delay Time (5) to Status Return Level (16), read in one go.
constexpr int kLearnFrom = ax::RETURN_DELAY_TIME;
constexpr int kLearnCount = ax::STATUS_RETURN_LEVEL - ax::RETURN_DELAY_TIME + 1;
// Registers that change how, or whether, a servo answers.
constexpr int kConfigRegisters[] = {ax::ID, ax::BAUD_RATE, ax::RETURN_DELAY_TIME, ax::STATUS_RETURN_LEVEL};
// Above the adapter's latency both ways: the quiet that shows nothing more
// is on its way.
constexpr double kQuietMargin = 0.001;
// A listen-out before a retry ends this long before the retry's last moment,
// so that the retry still goes.
constexpr double kRetrySlack = 0.001;
// The echo of the first probe can be cut by noise on the line.
constexpr int kEchoProbes = 3;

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

std::string servo(int id)
{
    return "servo " + std::to_string(id);
}

}  // namespace

SerialBus::SerialBus(BusLine& line, const Trace& trace, bool echo)
    : line_(line), trace_(trace), echoAsked_(echo), echo_(echo),
      byteTime_(10.0 / static_cast<double>(line.baud())), strays_(owed_)
{
}

void SerialBus::beginRequest()
{
    requestDeadline_ = monotonicNow() + kRequestBudget;
    ++request_;
}

// The SDK's rule, with the servo's own return delay in it: every byte both
// ways, the wait before the servo answers, the adapter's latency at both
// ends of the exchange, and the margin.
double SerialBus::timeout(size_t sent, size_t expected, int id) const
{
    auto it = known_.find(id);
    double delay = it != known_.end() && it->second.returnDelay >= 0 ? it->second.returnDelay
                                                                     : kMaxReturnDelay;
    return static_cast<double>(sent + expected) * byteTime_ + delay + 2 * line_.latency() + kMargin;
}

double SerialBus::quietTime() const
{
    return 2 * line_.latency() + kQuietMargin;
}

// Timing cannot tell an echo from a status on a USB adapter: a servo with a
// short return delay answers within the adapter's latency, in the same USB
// frame as the echo. A broadcast PING draws no status, so whatever comes
// back for it is the line's own.
void SerialBus::learnEcho()
{
    std::vector<uint8_t> probe = p1::encode(p1::kBroadcast, p1::kPing, {});
    int heard = -1;   // 1: the echo came back, 0: nothing did
    for (int i = 0; i < kEchoProbes && heard < 0 && !line_.gone(); ++i) {
        double start = monotonicNow();
        takeWaiting();
        listenQuiet(start + 0.1);
        double deadline = monotonicNow() + static_cast<double>(probe.size()) * byteTime_ +
                          2 * line_.latency() + kMargin;
        if (!line_.writeAll(probe.data(), probe.size(), deadline)) {
            line_.discardOutput();
            continue;
        }
        trace_.line("=>", p1::hex(probe), "PING to all, which no servo answers: does the line echo?");
        std::vector<uint8_t> got;
        while (got.size() < probe.size() && line_.readSome(got, deadline) == BusLine::Read::Data) {
        }
        if (got.empty())
            heard = 0;
        else if (got.size() >= probe.size() && std::equal(probe.begin(), probe.end(), got.begin()))
            heard = 1;
        trace_.line("<=", p1::hex(got), heard == 1 ? "the echo: the line hears what it sends"
                                        : heard == 0 ? "nothing: the line has no echo"
                                                     : "neither the echo nor nothing");
        if (got.size() > probe.size())
            dirty_ = true;
    }
    echo_ = heard < 0 ? echoAsked_ : heard == 1;
    if (echo_ && !echoAsked_)
        std::fprintf(stderr, "servo-gateway: the bus line %s echoes what is sent; run with --echo\n",
                     line_.path().c_str());
    if (!echo_ && echoAsked_)
        std::fprintf(stderr, "servo-gateway: --echo was given, but the bus line %s does not echo "
                     "what is sent; no echo is read back\n", line_.path().c_str());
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
    requestDeadline_ = monotonicNow() + 1.0;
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

// What the servo will answer, read from it; the level stays unknown when the
// READ gets no whole status, and is read again before the next write.
SerialBus::Known SerialBus::learn(int id)
{
    // A status that came meanwhile may show the level is not what is believed.
    takeWaiting();
    if (dirty_)
        listenQuiet(monotonicNow() + quietTime());
    auto it = known_.find(id);
    if (it != known_.end() && it->second.statusLevel >= 0)
        return it->second;
    std::vector<uint8_t> table;
    read(id, kLearnFrom, kLearnCount, table);
    it = known_.find(id);
    if (it != known_.end() && it->second.statusLevel >= 0)
        return it->second;
    trace_.line("--", "", servo(id) + ": Status Return Level not known, so its status is awaited");
    return Known();
}

void SerialBus::noteLevels(int id, int address, const std::vector<uint8_t>& data)
{
    int end = address + static_cast<int>(data.size());
    if (address > ax::STATUS_RETURN_LEVEL || end <= ax::STATUS_RETURN_LEVEL)
        return;
    Known& known = known_[id];
    known.statusLevel = data[static_cast<size_t>(ax::STATUS_RETURN_LEVEL - address)];
    if (address <= ax::RETURN_DELAY_TIME && end > ax::RETURN_DELAY_TIME)
        known.returnDelay = data[static_cast<size_t>(ax::RETURN_DELAY_TIME - address)] * kReturnDelayUnit;
    trace_.line("--", "", servo(id) + ": Status Return Level " + std::to_string(known.statusLevel) +
                              (known.returnDelay >= 0
                                   ? ", return delay " +
                                         std::to_string(static_cast<int>(known.returnDelay * 1e6)) +
                                         " us"
                                   : ""));
}

void SerialBus::forget(int id, const std::string& why)
{
    auto it = known_.find(id);
    if (it == known_.end() || it->second.statusLevel < 0)
        return;
    known_.erase(it);
    trace_.line("--", "", servo(id) + ": levels forgotten after " + why);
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
        Settled settled = settle(id, expected, wait, i > 0);
        if (settled == Settled::Blocked) {
            trace_.line("--", "", servo(id) + " still owes the status of a packet sent " +
                                      ms(monotonicNow() - owed_.oldest(id)) + " ago: not sent " +
                                      describeInstruction(instruction));
            break;
        }
        if (settled == Settled::AnsweredLate) {
            trace_.line("--", "", "its status came after the wait, so would a retry's: none sent");
            break;
        }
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
    return DEVICE_TIMEOUT_BIT;
}

// Before a packet to id: whatever has come is dropped; the statuses that id
// owes in this shape are listened out, for as long as that packet's own
// retry would have waited; then, after anything unexpected, the bus must be
// quiet. All within the time that leaves the attempt its wait.
SerialBus::Settled SerialBus::settle(int id, size_t shape, double wait, bool retry)
{
    double start = monotonicNow();
    double sendBy = requestDeadline_ - wait - kRetrySlack;
    takeWaiting();
    owed_.expire(monotonicNow() - kLateHorizon - 2 * line_.latency());
    auto waiting = [&] {
        return owed_.blocks(id, shape, request_) || (retry && owed_.owes(id, shape));
    };
    double until = std::min(owed_.listenUntil(id, shape), sendBy);
    while (waiting() && monotonicNow() < until && !line_.gone())
        listenUntil(until);
    if (owed_.blocks(id, shape, request_))
        return Settled::Blocked;
    if (retry && late_.id == id && late_.length == shape && late_.at >= start)
        return Settled::AnsweredLate;
    if (dirty_)
        listenQuiet(sendBy);
    return Settled::Go;
}

SerialBus::Outcome SerialBus::attempt(const p1::Packet& instruction,
                                      const std::vector<uint8_t>& packet, size_t expected,
                                      double wait, Status& status)
{
    double sent = monotonicNow();
    double deadline = sent + wait;
    lastSent_ = packet;
    if (!line_.writeAll(packet.data(), packet.size(), deadline)) {
        // Part of it may have gone: the servo may answer what it made of it.
        line_.discardOutput();
        dirty_ = true;
        trace_.line("=>", p1::hex(packet), line_.gone() ? "the bus line went away"
                                                        : "not sent: the line does not take it");
        return line_.gone() ? Outcome::Gone : Outcome::None;
    }
    owed_.add(instruction.id, expected, request_, sent, deadline + wait);
    // Words for the trace only when there is one: they would cost more than
    // the rest of the transaction's own work.
    if (trace_.enabled())
        trace_.line("=>", p1::hex(packet), describeInstruction(instruction) + ", waiting " + ms(wait));
    return collect(packet, expected, deadline, status);
}

// Reads until the addressed servo's status packet is complete, or the
// deadline. Other servos' statuses and late ones are dropped on the way;
// anything else ends the attempt.
SerialBus::Outcome SerialBus::collect(const std::vector<uint8_t>& packet, size_t expected,
                                      double deadline, Status& status)
{
    std::vector<uint8_t> got;
    StatusReader reader(packet, expected, echo_, owed_);
    size_t used = 0;
    size_t noted = 0;
    std::string drops;
    for (;;) {
        BusLine::Read r = line_.readSome(got, deadline);
        if (r == BusLine::Read::Gone) {
            trace_.line("<=", p1::hex(got), "the bus line went away");
            return Outcome::Gone;
        }
        if (r == BusLine::Read::Timeout) {
            // What has not gone out by now never does.
            line_.discardOutput();
            if (!got.empty())
                dirty_ = true;
            strays_.resume(reader.packets());
            const char* rest = got.empty() ? "nothing came"
                               : reader.packets().inPacket() || drops.empty()
                                   ? "no complete status packet came"
                                   : "nothing else came";
            trace_.line("<=", p1::hex(got), drops + rest);
            return Outcome::None;
        }
        StatusReader::State state = StatusReader::State::Waiting;
        while (used < got.size() && state == StatusReader::State::Waiting)
            state = reader.feed(got[used++]);
        for (; noted < reader.dropped().size(); ++noted)
            drops += noteDropped(reader.dropped()[noted]) + "; ";
        if (state == StatusReader::State::Waiting)
            continue;
        dirty_ = dirty_ || used < got.size() || state == StatusReader::State::Failed;
        strays_.reset();
        dropStrays(got.data() + used, got.size() - used, "");
        if (state == StatusReader::State::Failed) {
            trace_.line("<=", p1::hex(got), drops + reader.why());
            return Outcome::None;
        }
        status.error = reader.error();
        status.params = reader.params();
        if (trace_.enabled())
            trace_.line("<=", p1::hex(got), drops + statusWords(status.error, status.params));
        return Outcome::Status;
    }
}

void SerialBus::takeWaiting()
{
    std::vector<uint8_t> got;
    if (line_.readNow(got) == BusLine::Read::Data) {
        dirty_ = true;
        dropStrays(got.data(), got.size(), p1::hex(got));
    }
}

void SerialBus::listenUntil(double until)
{
    std::vector<uint8_t> got;
    if (line_.readSome(got, until) == BusLine::Read::Data)
        dropStrays(got.data(), got.size(), p1::hex(got));
}

// Until nothing has come for the quiet time, or the bound.
void SerialBus::listenQuiet(double bound)
{
    double quiet = quietTime();
    double last = monotonicNow();
    while (!line_.gone()) {
        double until = std::min(last + quiet, bound);
        if (monotonicNow() >= until)
            break;
        std::vector<uint8_t> got;
        if (line_.readSome(got, until) == BusLine::Read::Data) {
            dropStrays(got.data(), got.size(), p1::hex(got));
            last = monotonicNow();
        }
    }
    if (monotonicNow() - last >= quiet) {
        dirty_ = false;
        strays_.reset();
    }
}

// hex: the bytes for the trace, or empty when the caller has traced them.
void SerialBus::dropStrays(const uint8_t* bytes, size_t size, const std::string& hex)
{
    std::string words;
    Dropped dropped;
    for (size_t i = 0; i < size; ++i)
        if (strays_.feed(bytes[i], echo_ ? &lastSent_ : nullptr, dropped))
            words += (words.empty() ? "" : "; ") + noteDropped(dropped);
    if (!hex.empty())
        trace_.line("<=", hex, "dropped" + (words.empty() ? std::string() : ": " + words));
}

std::string SerialBus::noteDropped(const Dropped& d)
{
    std::string what = "status of " + servo(d.id) + " with " + std::to_string(d.length) +
                       " data byte" + (d.length == 1 ? "" : "s");
    switch (d.fit) {
    case OwedStatuses::Fit::Late:
        late_ = {d.id, d.length, monotonicNow()};
        return "a late " + what;
    case OwedStatuses::Fit::Ambiguous:
        return "a " + what + ", which may answer either of two packets";
    case OwedStatuses::Fit::Unasked:
        forget(d.id, "a status nobody awaited");
        return "a " + what + ", which nobody awaited";
    default:
        return "a " + what;
    }
}

// A packet that gets no status: a broadcast, or a servo that does not send
// one. Reported sent only once it has left the driver's buffer; what is
// still there at the deadline is discarded, so it never goes out late.
bool SerialBus::send(int id, int code, const std::vector<uint8_t>& params, const std::string& note)
{
    std::vector<uint8_t> packet = p1::encode(id, code, params);
    p1::Packet instruction{id, code, params};
    double wait = static_cast<double>(packet.size()) * byteTime_ + 2 * line_.latency() + kMargin;
    if (id != p1::kBroadcast) {
        if (settle(id, 0, wait, false) == Settled::Blocked) {
            trace_.line("--", "", servo(id) + " still owes the status of a packet sent " +
                                      ms(monotonicNow() - owed_.oldest(id)) + " ago: not sent " +
                                      describeInstruction(instruction));
            return false;
        }
    } else {
        takeWaiting();
        if (dirty_)
            listenQuiet(monotonicNow() + quietTime());
    }
    double deadline = monotonicNow() + wait;
    lastSent_ = packet;
    bool sent = line_.writeAll(packet.data(), packet.size(), deadline) && line_.awaitSent(deadline);
    if (!sent)
        line_.discardOutput();
    trace_.line("=>", p1::hex(packet), describeInstruction(instruction) + ", " +
                                           (sent ? note : "not sent: the line does not take it"));
    if (sent && echo_)
        readEcho(packet, deadline);
    // Should the servo answer after all, the status comes in now.
    if (sent && id != p1::kBroadcast)
        dirty_ = true;
    return sent;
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
    if (got.size() > packet.size() || !same)
        dirty_ = true;
}

}  // namespace gateway
