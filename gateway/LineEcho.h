// Whether the bus line hears what it sends, as a one-wire adapter without a
// direction buffer does. Timing cannot tell an echo from a status on a USB
// adapter: a servo with a short return delay answers within the adapter's
// latency, in the same USB frame as the echo. A PING to the broadcast id
// draws no status, so whatever comes back for it is the line's own.
//
// An echo heard is proof. Silence is not: an echo can be lost to noise or
// come late. So silence overrules a user who said the line echoes only when
// several probes in a row hear it; it agrees with one who did not at once.
#ifndef SERVO_GATEWAY_LINEECHO_H
#define SERVO_GATEWAY_LINEECHO_H

#include "BusLine.h"
#include "BusTiming.h"
#include "Strays.h"

#include <cstdint>
#include <vector>

namespace gateway {

// One probe: what was listened out before it, and what came back.
struct ProbeRecord {
    std::vector<Heard> before;
    // The probe's echo came while the line was listened out before this one:
    // an earlier probe's, late.
    bool lateEcho = false;
    bool written = false;
    Instant sent;
    Instant ended;
    std::vector<uint8_t> got;
    enum class Came { Echo, Nothing, Other } came = Came::Other;
};

struct EchoFinding {
    std::vector<ProbeRecord> probes;
    bool echo = false;
    int silentProbes = 0;   // in a row, at the end
};

class LineEcho {
public:
    // If one echo in a thousand were lost, three in a row would overrule a
    // right --echo once in a billion starts, at about 12 ms a probe.
    static constexpr int kProbes = 3;
    // At start, how long each probe may wait for the line to be quiet first.
    static constexpr Duration kSettle = std::chrono::milliseconds(100);

    LineEcho(BusLine& line, Strays& strays, const BusTiming& timing)
        : line_(line), strays_(strays), timing_(timing)
    {
    }

    // Up to `probes` PINGs to the broadcast id, each after waiting up to
    // `settle` for the line to be quiet. asked: the user said it echoes.
    EchoFinding learn(bool asked, int probes, Duration settle);

    // The probe, FF FF FE 02 01 FE.
    static const std::vector<uint8_t>& probe();

private:
    void listenBefore(Duration settle, ProbeRecord& p);
    void hear(ProbeRecord& p);

    BusLine& line_;
    Strays& strays_;
    const BusTiming& timing_;
};

}  // namespace gateway

#endif
