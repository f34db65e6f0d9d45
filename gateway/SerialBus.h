// A real protocol 1.0 servo bus on a serial line, as the gateway core's Bus.
// Each operation is one transaction (BusTransaction): the instruction packet
// goes out and the addressed servo's status is awaited for a time worked out
// from the packets' lengths, the rate, the servo's return delay and the
// adapter's latency, plus a margin (BusTiming); one retry at most, and all of
// a request's transactions within the gateway's budget for its reply
// (RequestBudget). A status counts only for the attempt whose packet it
// answers, and none is taken that another packet still owed could have drawn
// (OwedStatuses); what comes while nothing is awaited is dropped (Strays).
//
// A servo's Status Return Level (register 16) and return delay (register 5)
// are read before the first write to it, so no status is awaited that will
// not come (ServoLevels). Whether the line echoes is heard at start
// (LineEcho).
//
// While the line is gone every operation fails at once, as for a servo that
// does not answer. Where the line is waited for, it is looked for by its
// path; once it is back, everything known of the line and its servos (the
// echo, the levels, the statuses owed) is forgotten and learnt again.
//
// This is where the bus work meets the trace: each transaction's record is
// traced here, and what it tells of the servos is acted on.
#ifndef SERVO_GATEWAY_SERIALBUS_H
#define SERVO_GATEWAY_SERIALBUS_H

#include "Bus.h"
#include "BusLine.h"
#include "BusTiming.h"
#include "BusTracer.h"
#include "BusTransaction.h"
#include "OwedStatuses.h"
#include "RequestBudget.h"
#include "ServoLevels.h"
#include "Strays.h"
#include "Trace.h"

#include <cerrno>
#include <string>
#include <vector>

namespace gateway {

class SerialBus : public Bus {
public:
    // echo: the user says the line hears every byte it sends (--echo).
    SerialBus(BusLine& line, const Trace& trace, bool echo);

    // Hears whether the line echoes what it sends (see LineEcho), and says
    // so where that is not what the user said. From then on the echo is read
    // back and dropped, or a copy of a PING is a status like any other.
    void learnEcho();
    bool echoes() const { return echo_; }

    void beginRequest() override;
    int ping(int id) override;
    int read(int id, int address, int count, std::vector<uint8_t>& out) override;
    int write(int id, int address, const std::vector<uint8_t>& data) override;
    int regWrite(int id, int address, const std::vector<uint8_t>& data) override;
    int reset(int id) override;
    void action() override;
    void syncWrite(int address, int width, const std::vector<SyncEntry>& entries) override;

    int lineFd() const override { return line_.fd(); }
    void lineHungUp() override { line_.lost(EIO); }
    Deadline returnDue() const override;
    void lookForReturn() override;
    bool usable() const override { return !line_.gone() || line_.awaitsReturn(); }

    // One PING, no retry, outside any request: for a scan of the bus. The
    // status a PING request would get.
    int probe(int id);

private:
    BusWork work() { return {line_, strays_, owed_, budget_, timing_}; }

    // A packet and its status; a packet that draws none.
    TransactionRecord exchange(int id, int code, const std::vector<uint8_t>& params,
                               size_t expected, int attempts = 2);
    bool send(int id, int code, const std::vector<uint8_t>& params, const std::string& note);
    // WRITE and REG_WRITE: waited for unless the servo's level says no
    // status will come.
    int command(int code, int id, int address, const std::vector<uint8_t>& data);

    // Traces a record, and forgets the levels of every servo whose status
    // in it nobody awaited: it may not answer as believed.
    void report(const TransactionRecord& record, const std::string& note);
    void reportHeard(const std::vector<Heard>& heard);
    void forgetUnasked(const std::vector<Dropped>& statuses, Instant at);

    ServoLevels::Levels learn(int id);
    void noteLevels(int id, int address, const std::vector<uint8_t>& data);
    void forget(int id, const std::string& why, Instant at);

    void hearEcho(int probes, Duration settle);
    // After the line came back: nothing known of the old one holds.
    void forgetAll();

    BusLine& line_;
    BusTracer tracer_;
    const bool echoAsked_;
    bool echo_;
    BusTiming timing_;
    RequestBudget budget_;
    ServoLevels levels_;
    OwedStatuses owed_;
    Strays strays_;
    Instant nextLook_;   // when to look for a line that went away
};

}  // namespace gateway

#endif
