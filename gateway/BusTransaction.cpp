#include "BusTransaction.h"

#include "StatusFlags.h"

#include <algorithm>

namespace gateway {

namespace {

// A listen-out before a retry ends this long before the retry's last moment,
// so that the retry still goes.
constexpr Duration kRetrySlack = std::chrono::milliseconds(1);

// Whether a late status of this shape from id was heard.
bool cameLate(const std::vector<Heard>& heard, int id, size_t shape)
{
    for (const Heard& h : heard)
        for (const Dropped& d : h.statuses)
            if (d.fit == OwedStatuses::Fit::Late && d.id == id && d.length == shape)
                return true;
    return false;
}

}  // namespace

int TransactionRecord::status() const
{
    if (taken)
        return error;
    // Something answered the PING, but what came could not be read: two
    // servos at the id, most likely. Silence keeps its plain bit 7.
    bool garbled = std::any_of(attempts.begin(), attempts.end(),
                               [](const AttemptRecord& a) { return a.garbled; });
    return DEVICE_TIMEOUT_BIT | (garbled && instruction.code == p1::kPing ? int{CHECKSUM_ERROR} : 0);
}

bool TransactionRecord::sent() const
{
    return !attempts.empty() && attempts.back().end == AttemptRecord::End::Sent;
}

BusTransaction::BusTransaction(const BusWork& work, const p1::Packet& instruction, size_t expected,
                               Duration wait, bool echo)
    : work_(work), id_(instruction.id), expected_(expected), echo_(echo)
{
    record_.instruction = instruction;
    record_.packet = p1::encode(instruction.id, instruction.code, instruction.params);
    record_.wait = wait;
}

TransactionRecord BusTransaction::exchange(int attempts)
{
    for (int i = 0; i < attempts && !work_.line.gone(); ++i) {
        record_.attempts.emplace_back();
        AttemptRecord& a = record_.attempts.back();
        Settled settled = settle(i > 0, a.before);
        a.ended = term::now();
        if (settled == Settled::Blocked) {
            a.end = AttemptRecord::End::Blocked;
            record_.owedSince = work_.owed.oldest(id_);
            break;
        }
        if (settled == Settled::AnsweredLate) {
            a.end = AttemptRecord::End::AnsweredLate;
            break;
        }
        if (!work_.budget.fits(record_.wait)) {
            a.end = AttemptRecord::End::NoTime;
            break;
        }
        attempt(a);
        if (a.end == AttemptRecord::End::Taken || a.end == AttemptRecord::End::LineGone)
            break;
    }
    return record_;
}

// Before a packet to id: whatever has come is dropped; the statuses that id
// owes in this shape are listened out, for as long as that packet's own
// retry would have waited; then, after anything unexpected, the bus must be
// quiet. All within the time that leaves the attempt its wait.
BusTransaction::Settled BusTransaction::settle(bool retry, std::vector<Heard>& heard)
{
    Deadline sendBy = work_.budget.sendBy(record_.wait, kRetrySlack);
    long request = work_.budget.number();
    work_.strays.takeWaiting(heard);
    work_.owed.expire(term::now() - kLateHorizon - 2 * work_.timing.latency());
    auto waiting = [&] {
        return work_.owed.blocks(id_, expected_, request) ||
               (retry && work_.owed.owes(id_, expected_));
    };
    Deadline until = Deadline::at(work_.owed.listenUntil(id_, expected_)).earlier(sendBy);
    while (waiting() && !until.passed() && !work_.line.gone())
        work_.strays.listenUntil(until, heard);
    if (work_.owed.blocks(id_, expected_, request))
        return Settled::Blocked;
    if (retry && cameLate(heard, id_, expected_))
        return Settled::AnsweredLate;
    if (work_.strays.dirty())
        work_.strays.listenQuiet(sendBy, work_.timing.quiet(), heard);
    return Settled::Go;
}

void BusTransaction::attempt(AttemptRecord& a)
{
    a.sent = term::now();
    Deadline deadline = Deadline::at(a.sent + record_.wait);
    const std::vector<uint8_t>& packet = record_.packet;
    work_.strays.sending(packet, echo_);
    if (!work_.line.writeAll(packet.data(), packet.size(), deadline)) {
        // Part of it may have gone: the servo may answer what it made of it.
        work_.line.discardOutput();
        work_.strays.markDirty();
        a.end = work_.line.gone() ? AttemptRecord::End::LineGone : AttemptRecord::End::NotWritten;
        return;
    }
    a.written = true;
    work_.owed.add(id_, expected_, work_.budget.number(), a.sent, deadline.when() + record_.wait);
    collect(deadline, a);
}

// Reads until the addressed servo's status packet is complete, or the
// deadline. Other servos' statuses and late ones are dropped on the way;
// anything else ends the attempt.
void BusTransaction::collect(const Deadline& deadline, AttemptRecord& a)
{
    StatusReader reader(record_.packet, expected_, echo_, work_.owed);
    size_t used = 0;
    for (;;) {
        BusLine::Read r = work_.line.readSome(a.got, deadline);
        a.ended = term::now();
        if (r == BusLine::Read::Gone) {
            a.end = AttemptRecord::End::LineGone;
            a.dropped = reader.dropped();
            return;
        }
        if (r == BusLine::Read::Timeout) {
            // What has not gone out by now never does.
            work_.line.discardOutput();
            if (!a.got.empty())
                work_.strays.markDirty();
            work_.strays.resume(reader.packets());
            a.end = AttemptRecord::End::Silent;
            a.dropped = reader.dropped();
            a.incomplete = reader.packets().inPacket();
            a.garbled = reader.garbled();
            return;
        }
        StatusReader::State state = StatusReader::State::Waiting;
        while (used < a.got.size() && state == StatusReader::State::Waiting)
            state = reader.feed(a.got[used++]);
        if (state == StatusReader::State::Waiting)
            continue;
        if (used < a.got.size() || state == StatusReader::State::Failed)
            work_.strays.markDirty();
        work_.strays.reset();
        work_.strays.dropAfter(a.got.data() + used, a.got.size() - used, a.after);
        a.dropped = reader.dropped();
        if (state == StatusReader::State::Failed) {
            a.end = AttemptRecord::End::Refused;
            a.why = reader.why();
            a.garbled = reader.garbled();
            return;
        }
        a.end = AttemptRecord::End::Taken;
        record_.taken = true;
        record_.error = reader.error();
        record_.params = reader.params();
        return;
    }
}

TransactionRecord BusTransaction::send()
{
    record_.awaitsStatus = false;
    if (work_.line.gone())
        return record_;
    record_.attempts.emplace_back();
    AttemptRecord& a = record_.attempts.back();
    if (id_ != p1::kBroadcast) {
        if (settle(false, a.before) == Settled::Blocked) {
            a.ended = term::now();
            a.end = AttemptRecord::End::Blocked;
            record_.owedSince = work_.owed.oldest(id_);
            return record_;
        }
    } else {
        work_.strays.takeWaiting(a.before);
        if (work_.strays.dirty())
            work_.strays.listenQuiet(Deadline::after(work_.timing.quiet()), work_.timing.quiet(),
                                     a.before);
    }
    const std::vector<uint8_t>& packet = record_.packet;
    a.sent = term::now();
    Deadline deadline = Deadline::at(a.sent + record_.wait);
    work_.strays.sending(packet, echo_);
    bool sent = work_.line.writeAll(packet.data(), packet.size(), deadline) &&
                work_.line.awaitSent(deadline);
    if (!sent)
        work_.line.discardOutput();
    a.written = sent;
    a.end = sent ? AttemptRecord::End::Sent : AttemptRecord::End::NotWritten;
    a.ended = term::now();
    if (sent && echo_)
        readEcho(deadline, a);
    // Should the servo answer after all, the status comes in now.
    if (sent && id_ != p1::kBroadcast)
        work_.strays.markDirty();
    return record_;
}

void BusTransaction::readEcho(const Deadline& deadline, AttemptRecord& a)
{
    const std::vector<uint8_t>& packet = record_.packet;
    while (a.got.size() < packet.size())
        if (work_.line.readSome(a.got, deadline) != BusLine::Read::Data)
            break;
    a.ended = term::now();
    a.echoRead = true;
    a.echoDiffers = a.got.size() < packet.size() ||
                    !std::equal(packet.begin(), packet.end(), a.got.begin());
    if (a.got.size() > packet.size() || a.echoDiffers)
        work_.strays.markDirty();
}

}  // namespace gateway
