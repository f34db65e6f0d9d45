#include "SerialBus.h"

#include "LineEcho.h"

#include <algorithm>
#include <cstdio>

namespace gateway {

namespace {

// A replug is taken within this, and a look that finds nothing costs one
// failed open().
constexpr Duration kLookInterval = std::chrono::milliseconds(250);
// A scan's PING has this long: it is no request, and nobody waits for it.
constexpr Duration kProbeBudget = std::chrono::seconds(1);

// A loop rather than insert: gcc 12 warns about a range insert after an
// initializer list, wrongly.
void append(std::vector<uint8_t>& to, const std::vector<uint8_t>& from)
{
    for (uint8_t b : from)
        to.push_back(b);
}

std::string servo(int id)
{
    return "servo " + std::to_string(id);
}

BusTiming timingOf(const BusLine& line)
{
    return BusTiming(line.baud(), term::seconds(line.latency()));
}

}  // namespace

SerialBus::SerialBus(BusLine& line, const Trace& trace, bool echo)
    : line_(line), tracer_(trace), echoAsked_(echo), echo_(echo), timing_(timingOf(line)),
      strays_(line, owed_)
{
}

void SerialBus::beginRequest()
{
    budget_.begin();
    if (line_.gone())
        tracer_.note(term::now(), "the bus line " + line_.path() + " is gone: nothing is sent");
}

int SerialBus::ping(int id)
{
    return exchange(id, p1::kPing, {}, 0).status();
}

// Sent whatever level is believed: a READ that gets no status costs its wait,
// and a level believed wrongly would cost every value.
int SerialBus::read(int id, int address, int count, std::vector<uint8_t>& out)
{
    out.clear();
    TransactionRecord record = exchange(
        id, p1::kRead, {static_cast<uint8_t>(address), static_cast<uint8_t>(count)},
        static_cast<size_t>(count));
    int error = record.status();
    if (error & DEVICE_TIMEOUT_BIT)
        return error;
    // A servo refusing the READ: its flags, and no value.
    if (record.params.size() != static_cast<size_t>(count))
        return DEVICE_TIMEOUT_BIT | error;
    noteLevels(id, address, record.params);
    out = record.params;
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
    ServoLevels::Levels known = learn(id);
    int error;
    if (known.statusLevel >= 0 && known.statusLevel < 2) {
        bool sent = send(id, p1::kReset, {}, "no status at Status Return Level " +
                                                 std::to_string(known.statusLevel));
        error = sent ? 0 : int{DEVICE_TIMEOUT_BIT};
    } else {
        error = exchange(id, p1::kReset, {}, 0).status();
    }
    // A real servo comes back with the factory id, rate and levels.
    levels_.forget(id);
    levels_.forget(1);
    return error;
}

void SerialBus::action()
{
    send(p1::kBroadcast, p1::kAction, {}, "broadcast: no status awaited");
    levels_.actionSent();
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
        if (ServoLevels::touchesConfig(address, entry.data.size()))
            levels_.forget(entry.id);
}

int SerialBus::probe(int id)
{
    budget_.begin(kProbeBudget);
    return exchange(id, p1::kPing, {}, 0, 1).status();
}

TransactionRecord SerialBus::exchange(int id, int code, const std::vector<uint8_t>& params,
                                      size_t expected, int attempts)
{
    Duration wait = timing_.wait(p1::kOverhead + params.size(), p1::kOverhead + expected,
                                 levels_.returnDelay(id));
    TransactionRecord record =
        BusTransaction(work(), {id, code, params}, expected, wait, echo_).exchange(attempts);
    report(record, "");
    return record;
}

bool SerialBus::send(int id, int code, const std::vector<uint8_t>& params, const std::string& note)
{
    Duration wait = timing_.sendWait(p1::kOverhead + params.size());
    TransactionRecord record = BusTransaction(work(), {id, code, params}, 0, wait, echo_).send();
    report(record, note);
    return record.sent();
}

int SerialBus::command(int code, int id, int address, const std::vector<uint8_t>& data)
{
    ServoLevels::Levels known = learn(id);
    std::vector<uint8_t> params = {static_cast<uint8_t>(address)};
    append(params, data);
    int error;
    if (known.statusLevel >= 0 && known.statusLevel < 2) {
        bool sent = send(id, code, params, "no status at Status Return Level " +
                                               std::to_string(known.statusLevel));
        error = sent ? 0 : int{DEVICE_TIMEOUT_BIT};
    } else {
        error = exchange(id, code, params, 0).status();
    }
    if (ServoLevels::touchesConfig(address, data.size())) {
        if (code == p1::kWrite)
            forget(id, "a write to its configuration", term::now());
        else
            levels_.configRegistered();
    }
    return error;
}

// In the order things happened: what was dropped before each attempt, the
// attempt's packet, then what came for it.
void SerialBus::report(const TransactionRecord& record, const std::string& note)
{
    for (const AttemptRecord& a : record.attempts) {
        reportHeard(a.before);
        tracer_.sent(record, a, note);
        forgetUnasked(a.dropped, a.ended);
        forgetUnasked(a.after, a.ended);
        tracer_.came(record, a);
    }
}

void SerialBus::reportHeard(const std::vector<Heard>& heard)
{
    for (const Heard& h : heard) {
        forgetUnasked(h.statuses, h.at);
        tracer_.heard(h);
    }
}

void SerialBus::forgetUnasked(const std::vector<Dropped>& statuses, Instant at)
{
    for (const Dropped& d : statuses)
        if (d.fit == OwedStatuses::Fit::Unasked)
            forget(d.id, "a status nobody awaited", at);
}

// What the servo will answer, read from it; the level stays unknown when the
// READ gets no whole status, and is read again before the next write.
ServoLevels::Levels SerialBus::learn(int id)
{
    if (line_.gone())
        return {};
    // A status that came meanwhile may show the level is not what is believed.
    std::vector<Heard> heard;
    strays_.takeWaiting(heard);
    if (strays_.dirty())
        strays_.listenQuiet(Deadline::after(timing_.quiet()), timing_.quiet(), heard);
    reportHeard(heard);
    if (levels_.known(id))
        return levels_.of(id);
    std::vector<uint8_t> table;
    read(id, ServoLevels::kLearnFrom, ServoLevels::kLearnCount, table);
    if (levels_.known(id))
        return levels_.of(id);
    tracer_.note(term::now(), servo(id) + ": Status Return Level not known, so its status is awaited");
    return {};
}

void SerialBus::noteLevels(int id, int address, const std::vector<uint8_t>& data)
{
    if (!levels_.note(id, address, data) || !tracer_.enabled())
        return;
    ServoLevels::Levels levels = levels_.of(id);
    std::string delay;
    if (levels.returnDelay >= Duration::zero())
        delay = ", return delay " +
                std::to_string(std::chrono::duration_cast<std::chrono::microseconds>(
                                   levels.returnDelay).count()) + " us";
    tracer_.note(term::now(), servo(id) + ": Status Return Level " +
                                  std::to_string(levels.statusLevel) + delay);
}

void SerialBus::forget(int id, const std::string& why, Instant at)
{
    if (levels_.forget(id))
        tracer_.note(at, servo(id) + ": levels forgotten after " + why);
}

void SerialBus::learnEcho()
{
    hearEcho(LineEcho::kProbes, LineEcho::kSettle);
}

void SerialBus::hearEcho(int probes, Duration settle)
{
    EchoFinding finding = LineEcho(line_, strays_, timing_).learn(echoAsked_, probes, settle);
    for (const ProbeRecord& p : finding.probes)
        tracer_.probe(p);
    echo_ = finding.echo;
    if (echo_ && !echoAsked_)
        std::fprintf(stderr, "servo-gateway: the bus line %s echoes what is sent; run with --echo\n",
                     line_.path().c_str());
    if (!echo_ && echoAsked_)
        std::fprintf(stderr, "servo-gateway: --echo was given, but the bus line %s does not echo "
                     "what is sent (%d probes heard nothing); no echo is read back\n",
                     line_.path().c_str(), finding.silentProbes);
}

Deadline SerialBus::returnDue() const
{
    return line_.gone() && line_.awaitsReturn() ? Deadline::at(nextLook_) : Deadline::never();
}

void SerialBus::lookForReturn()
{
    // Also after a return: a device that goes again at once is looked for
    // no more often than one that stays away.
    nextLook_ = term::now() + kLookInterval;
    if (!line_.reopen())
        return;
    forgetAll();
    char what[160];
    std::snprintf(what, sizeof what, "the bus line is back, adapter latency %.0f ms (%s): what was "
                  "known of the line and the servos is learnt again", line_.latency() * 1000,
                  line_.latencySource().c_str());
    tracer_.note(term::now(), what);
    // One probe, and no wait for quiet before it: nothing sent on the new
    // line can still be on its way. A request that comes meanwhile waits for
    // the probe's wait, about 12 ms at 1 Mbps, well within the client's
    // 100 ms beside its own bus work.
    hearEcho(1, Duration::zero());
}

void SerialBus::forgetAll()
{
    levels_.forgetAll();
    owed_ = OwedStatuses();
    strays_.forgetAll();
    echo_ = echoAsked_;
    timing_ = timingOf(line_);
}

}  // namespace gateway
