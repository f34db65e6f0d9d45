#include "SerialBus.h"

#include "StopSignals.h"
#include "TraceWords.h"

#include <algorithm>
#include <cstdio>

namespace gateway {

namespace {

// Until a servo's own is known: the largest register 5 allows.
constexpr double kMaxReturnDelay = 254 * SerialBus::kReturnDelayUnit;
// Above the adapter's latency both ways: the quiet that shows nothing more
// is on its way.
constexpr double kQuietMargin = 0.001;
// A listen-out before a retry ends this long before the retry's last moment,
// so that the retry still goes.
constexpr double kRetrySlack = 0.001;

std::string statusWords(int error, const std::vector<uint8_t>& params)
{
    char text[32];
    std::snprintf(text, sizeof text, "status %02X", error);
    return text + (params.empty() ? std::string() : ", data " + p1::hex(params));
}

std::string ms(double seconds)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f ms", seconds * 1000);
    return text;
}

}  // namespace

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
                                      ms(term::inSeconds(term::now() - owed_.oldest(id))) +
                                      " ago: not sent " + describeInstruction(instruction));
            break;
        }
        if (settled == Settled::AnsweredLate) {
            trace_.line("--", "", "its status came after the wait, so would a retry's: none sent");
            break;
        }
        if (term::now() + term::seconds(wait) > requestDeadline_) {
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
    term::Instant start = term::now();
    term::Instant sendBy = requestDeadline_ - term::seconds(wait + kRetrySlack);
    takeWaiting();
    owed_.expire(term::now() - term::seconds(kLateHorizon + 2 * line_.latency()));
    auto waiting = [&] {
        return owed_.blocks(id, shape, request_) || (retry && owed_.owes(id, shape));
    };
    term::Instant until = std::min(owed_.listenUntil(id, shape), sendBy);
    while (waiting() && term::now() < until && !line_.gone())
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
    term::Instant sent = term::now();
    term::Deadline deadline = term::Deadline::at(sent + term::seconds(wait));
    lastSent_ = packet;
    if (!line_.writeAll(packet.data(), packet.size(), deadline)) {
        // Part of it may have gone: the servo may answer what it made of it.
        line_.discardOutput();
        dirty_ = true;
        trace_.line("=>", p1::hex(packet), line_.gone() ? "the bus line went away"
                                                        : "not sent: the line does not take it");
        return line_.gone() ? Outcome::Gone : Outcome::None;
    }
    owed_.add(instruction.id, expected, request_, sent, deadline.when() + term::seconds(wait));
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
                                      const term::Deadline& deadline, Status& status)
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

void SerialBus::listenUntil(term::Instant until)
{
    std::vector<uint8_t> got;
    if (line_.readSome(got, term::Deadline::at(until)) == BusLine::Read::Data)
        dropStrays(got.data(), got.size(), p1::hex(got));
}

// Until nothing has come for the quiet time, or the bound.
void SerialBus::listenQuiet(term::Instant bound)
{
    term::Duration quiet = term::seconds(quietTime());
    term::Instant last = term::now();
    while (!line_.gone()) {
        term::Instant until = std::min(last + quiet, bound);
        if (term::now() >= until)
            break;
        std::vector<uint8_t> got;
        if (line_.readSome(got, term::Deadline::at(until)) == BusLine::Read::Data) {
            dropStrays(got.data(), got.size(), p1::hex(got));
            last = term::now();
        }
    }
    if (term::now() - last >= quiet) {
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
        late_ = {d.id, d.length, term::now()};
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
    if (line_.gone())
        return false;
    std::vector<uint8_t> packet = p1::encode(id, code, params);
    p1::Packet instruction{id, code, params};
    double wait = static_cast<double>(packet.size()) * byteTime_ + 2 * line_.latency() + kMargin;
    if (id != p1::kBroadcast) {
        if (settle(id, 0, wait, false) == Settled::Blocked) {
            trace_.line("--", "", servo(id) + " still owes the status of a packet sent " +
                                      ms(term::inSeconds(term::now() - owed_.oldest(id))) +
                                      " ago: not sent " + describeInstruction(instruction));
            return false;
        }
    } else {
        takeWaiting();
        if (dirty_)
            listenQuiet(term::now() + term::seconds(quietTime()));
    }
    term::Deadline deadline = term::Deadline::after(term::seconds(wait));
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

void SerialBus::readEcho(const std::vector<uint8_t>& packet, const term::Deadline& deadline)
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
