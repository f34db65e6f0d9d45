// servo-gateway's --trace lines for its bus work, made from the records the
// transactions and the echo probes return: each packet sent, each byte that
// came, and what was made of it. Words are made only where the trace is on.
#ifndef SERVO_GATEWAY_BUSTRACER_H
#define SERVO_GATEWAY_BUSTRACER_H

#include "BusTransaction.h"
#include "LineEcho.h"
#include "Strays.h"
#include "Trace.h"

#include <string>

namespace gateway {

class BusTracer {
public:
    explicit BusTracer(const Trace& trace) : trace_(trace) {}

    bool enabled() const { return trace_.enabled(); }

    // Bytes read and dropped while nothing was awaited.
    void heard(const Heard& heard) const;
    // What became of an attempt's packet: not sent and why, or sent and how
    // long it waits. note: for a packet that draws no status, why none.
    void sent(const TransactionRecord& record, const AttemptRecord& attempt,
              const std::string& note) const;
    // What came in the attempt's wait, or the echo read back.
    void came(const TransactionRecord& record, const AttemptRecord& attempt) const;
    // An echo probe and what came back for it.
    void probe(const ProbeRecord& probe) const;
    // Something servo-gateway learnt or decided.
    void note(Instant at, const std::string& what) const { trace_.line(at, "--", "", what); }

private:
    const Trace& trace_;
};

}  // namespace gateway

#endif
