/*
 * Finds out whether the line echoes by sending broadcast PINGs and comparing what comes back with
 * what was sent. A round first listens until the line is quiet, then sends and reads; one echo,
 * even a late one, settles the matter.
 */
#include "LineEcho.h"

#include "Protocol1.h"

#include <algorithm>

namespace gateway {

const std::vector<uint8_t>& LineEcho::probe()
{
    static const std::vector<uint8_t> packet = p1::encode(p1::kBroadcast, p1::kPing, {});
    return packet;
}

EchoFinding LineEcho::learn(bool asked, int probes, Duration settle)
{
    EchoFinding finding;
    bool heard = false;
    for (int i = 0; i < probes && !heard && !line_.gone(); ++i) {
        finding.probes.emplace_back();
        ProbeRecord& p = finding.probes.back();
        listenBefore(settle, p);
        // The late copy is proof enough, so this round sends nothing and its record stays
        // unwritten.
        if (p.lateEcho) {
            heard = true;
            break;
        }
        hear(p);
        // A probe that did not go out proves nothing: the run of silent ones neither grows nor
        // ends.
        if (!p.written)
            continue;
        heard = p.came == ProbeRecord::Came::Echo;
        finding.silentProbes = p.came == ProbeRecord::Came::Nothing ? finding.silentProbes + 1 : 0;
        // Silence agrees with a user who gave no --echo: once is enough.
        if (finding.silentProbes > 0 && !asked)
            break;
    }
    // Fewer than kProbes probes can never overrule the user: with probes = 1, silentProbes is at
    // most 1, and 1 < 3 keeps the echo on.
    finding.echo = heard || (asked && finding.silentProbes < kProbes);
    return finding;
}

// What comes meanwhile is dropped; the probes' copies are taken for their
// echo, which may come after the probe's own wait.
void LineEcho::listenBefore(Duration settle, ProbeRecord& p)
{
    Instant start = term::now();
    strays_.sending(probe(), true);
    strays_.takeWaiting(p.before);
    strays_.listenQuiet(Deadline::at(start + settle), timing_.quiet(), p.before);
    for (const Heard& h : p.before)
        if (std::search(h.bytes.begin(), h.bytes.end(), probe().begin(), probe().end()) !=
            h.bytes.end())
            p.lateEcho = true;
}

void LineEcho::hear(ProbeRecord& p)
{
    const std::vector<uint8_t>& packet = probe();
    p.sent = term::now();
    Deadline deadline = Deadline::at(p.sent + timing_.sendWait(packet.size()));
    if (!line_.writeAll(packet.data(), packet.size(), deadline)) {
        line_.discardOutput();
        return;
    }
    p.written = true;
    while (p.got.size() < packet.size() &&
           line_.readSome(p.got, deadline) == BusLine::Read::Data) {
    }
    p.ended = term::now();
    // Part of a probe, or other bytes, leaves `came` at Other, which breaks a run of silence
    // without proving an echo.
    if (p.got.empty())
        p.came = ProbeRecord::Came::Nothing;
    else if (p.got.size() >= packet.size() && std::equal(packet.begin(), packet.end(), p.got.begin()))
        p.came = ProbeRecord::Came::Echo;
    if (p.got.size() > packet.size())
        strays_.markDirty();
}

}  // namespace gateway
