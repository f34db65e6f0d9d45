/*
 * Turns records of finished bus work into trace lines; nothing here touches the bus, and the times
 * shown are those kept in the records. An attempt is given to both sent and came: sent tells of
 * the packet or why none went, came of the bytes read in answer, and came keeps quiet where
 * nothing was written. Lines marked => carry bytes sent, <= bytes received, and -- only words.
 */
#include "BusTracer.h"

#include "TraceWords.h"

#include <cstdio>

namespace gateway {

namespace {

using End = AttemptRecord::End;

std::string servo(int id)
{
    return "servo " + std::to_string(id);
}

// To a tenth, a half rounded up: the nanoseconds are exact.
std::string ms(Duration span)
{
    // Adding half a tenth before the division does the rounding: 1250000 ns becomes 1300000 /
    // 100000 = 13, shown as 1.3 ms, while 1249999 ns gives 1.2 ms.
    long long tenths = (static_cast<long long>(span.count()) + 50000) / 100000;
    char text[32];
    std::snprintf(text, sizeof text, "%lld.%lld ms", tenths / 10, tenths % 10);
    return text;
}

std::string statusWords(int error, const std::vector<uint8_t>& params)
{
    char text[32];
    std::snprintf(text, sizeof text, "status %02X", error);
    return text + (params.empty() ? std::string() : ", data " + p1::hex(params));
}

std::string droppedWords(const Dropped& d)
{
    // Tested first, since a copy of the packet sent is described without its id, length or fit.
    if (d.copy)
        return "a copy of what was sent, which is no status";
    std::string what = "status of " + servo(d.id) + " with " + std::to_string(d.length) +
                       " data byte" + (d.length == 1 ? "" : "s");
    switch (d.fit) {
    case OwedStatuses::Fit::Late:
        return "a late " + what;
    case OwedStatuses::Fit::Ambiguous:
        return "a " + what + ", which may answer either of two packets";
    case OwedStatuses::Fit::Unasked:
        return "a " + what + ", which nobody awaited";
    default:
        return "a " + what;
    }
}

// The statuses dropped before the end of a wait, each followed by "; ".
std::string dropsWords(const std::vector<Dropped>& dropped)
{
    // The separator left at the end lets came put its verdict straight after; heard joins the same
    // words itself, as nothing follows them there.
    std::string words;
    for (const Dropped& d : dropped)
        words += droppedWords(d) + "; ";
    return words;
}

}  // namespace

void BusTracer::heard(const Heard& heard) const
{
    if (!enabled())
        return;
    std::string words;
    for (const Dropped& d : heard.statuses)
        words += (words.empty() ? "" : "; ") + droppedWords(d);
    trace_.line(heard.at, "<=", p1::hex(heard.bytes),
                "dropped" + (words.empty() ? std::string() : ": " + words));
}

void BusTracer::sent(const TransactionRecord& record, const AttemptRecord& a,
                     const std::string& note) const
{
    if (!enabled())
        return;
    const std::string packet = p1::hex(record.packet);
    // These three ends are set before anything is written, so a.sent holds no time yet and the
    // lines use a.ended.
    switch (a.end) {
    case End::Blocked:
        trace_.line(a.ended, "--", "", servo(record.instruction.id) +
                                           " still owes the status of a packet sent " +
                                           ms(a.ended - record.owedSince) + " ago: not sent " +
                                           describeInstruction(record.instruction));
        return;
    // Only a retry ends so: the status awaited by an earlier attempt was heard, too late, while
    // listening before this one.
    case End::AnsweredLate:
        trace_.line(a.ended, "--", "", "its status came after the wait, so would a retry's: none sent");
        return;
    case End::NoTime:
        trace_.line(a.ended, "--", "", "no time left in the reply's budget for " +
                                           describeInstruction(record.instruction));
        return;
    default:
        break;
    }
    // Packets from BusTransaction::send, which end as Sent or NotWritten here. The note is used
    // only if the packet went out.
    if (!record.awaitsStatus) {
        trace_.line(a.sent, "=>", packet, describeInstruction(record.instruction) + ", " +
                                              (a.written ? note : "not sent: the line does not take it"));
        return;
    }
    // A line lost after the packet was written is not told here: the packet gets its usual line,
    // and came reports the loss.
    if (!a.written)
        trace_.line(a.sent, "=>", packet, a.end == End::LineGone ? "the bus line went away"
                                                                 : "not sent: the line does not take it");
    else
        trace_.line(a.sent, "=>", packet,
                    describeInstruction(record.instruction) + ", waiting " + ms(record.wait));
}

void BusTracer::came(const TransactionRecord& record, const AttemptRecord& a) const
{
    if (!enabled() || !a.written)
        return;
    const std::string got = p1::hex(a.got);
    // Without a status to await, the only thing read is the echo, so a line without echo gets no
    // second trace line.
    if (!record.awaitsStatus) {
        if (a.echoRead)
            trace_.line(a.ended, "<=", got, a.echoDiffers ? "the echo differs from what was sent"
                                                          : "the echo of what was sent");
        return;
    }
    std::string drops = dropsWords(a.dropped);
    switch (a.end) {
    case End::LineGone:
        trace_.line(a.ended, "<=", got, "the bus line went away");
        break;
    // Bytes without a complete status, or a packet cut off by the deadline, give "no complete
    // status packet came". If the bytes held dropped statuses and no packet was left unfinished,
    // it is "nothing else came", after the words for those drops.
    case End::Silent:
        trace_.line(a.ended, "<=", got,
                    drops + (a.got.empty()                      ? "nothing came"
                             : a.incomplete || a.dropped.empty() ? "no complete status packet came"
                                                                 : "nothing else came"));
        break;
    case End::Refused:
        trace_.line(a.ended, "<=", got, drops + a.why);
        break;
    // The error and data are in the record, not the attempt, because exchange stops at the first
    // status taken.
    case End::Taken:
        trace_.line(a.ended, "<=", got, drops + statusWords(record.error, record.params));
        break;
    default:
        break;
    }
}

void BusTracer::probe(const ProbeRecord& p) const
{
    if (!enabled())
        return;
    // What was heard before the probe comes first, which keeps the trace in order of time.
    for (const Heard& h : p.before)
        heard(h);
    // The late echo is among the bytes just traced, so before must not be empty here: its last
    // entry gives the time of the note.
    if (p.lateEcho) {
        note(p.before.back().at, "the echo of the probe before came late: the line hears what it sends");
        return;
    }
    if (!p.written)
        return;
    trace_.line(p.sent, "=>", p1::hex(LineEcho::probe()),
                "PING to all, which no servo answers: does the line echo?");
    using Came = ProbeRecord::Came;
    trace_.line(p.ended, "<=", p1::hex(p.got),
                p.came == Came::Echo      ? "the echo: the line hears what it sends"
                : p.came == Came::Nothing ? "nothing: the line has no echo"
                                          : "neither the echo nor nothing");
}

}  // namespace gateway
