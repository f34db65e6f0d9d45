// A real protocol 1.0 servo bus on a serial line. Each operation is one
// transaction: what is still coming in from earlier packets is listened out
// and dropped, the instruction packet goes out, and the addressed servo's
// status packet is awaited for a time worked out from the packets' lengths,
// the rate, the servo's return delay and the adapter's latency, plus a
// margin; one retry at most, and all of a request's transactions within the
// gateway's budget for its reply.
//
// A status counts only for the attempt whose packet it answers: from that
// servo, of the length the instruction draws, within that attempt's wait,
// and where no other packet that could have drawn it is still owed (see
// OwedStatuses). A packet is not sent to a servo that still owes the status
// of another request's packet of the same shape.
//
// A servo's Status Return Level (register 16) and return delay (register 5)
// are read before the first write to it, so no status is awaited that will
// not come. Only a whole status of a READ that covers them sets them; until
// then a write's status is awaited. A write to either, or to its id or rate,
// a RESET, and a status nobody awaited make them unknown again.
//
// While the line is gone every operation fails at once, as for a servo that
// does not answer. Where the line is waited for, it is looked for by its
// path; once it is back, everything known of the line and its servos (the
// echo, the levels, the statuses owed) is forgotten and learnt again.
#ifndef SERVO_GATEWAY_SERIALBUS_H
#define SERVO_GATEWAY_SERIALBUS_H

#include "Bus.h"
#include "BusLine.h"
#include "OwedStatuses.h"
#include "Protocol1.h"
#include "StatusReader.h"
#include "Trace.h"

#include <cerrno>
#include <map>
#include <string>
#include <vector>

namespace gateway {

class SerialBus : public Bus {
public:
    // All bus work of one request ends this long after it began, so the
    // reply reaches the client well inside its 100 ms.
    static constexpr double kRequestBudget = 0.070;
    // Above the bytes' own time: the host's scheduling, beside the adapter.
    static constexpr double kMargin = 0.010;
    // A status is looked for up to this long after its packet, beside twice
    // the adapter's latency: far beyond any wait here, so that a servo whose
    // answers come late is never taken to answer a later packet.
    static constexpr double kLateHorizon = 0.250;
    // Register 5, Return Delay Time, counts 2 us a unit.
    static constexpr double kReturnDelayUnit = 2e-6;

    // echo: the user says the line hears every byte it sends (--echo).
    SerialBus(BusLine& line, const Trace& trace, bool echo);

    // Finds out once whether the line hears what it sends, from a PING to the
    // broadcast id, which no servo answers; says so where that is not what
    // the user said. From then on the echo is read back and dropped, or a
    // copy of a packet is a status like any other.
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
    term::Deadline returnDue() const override;
    void lookForReturn() override;
    bool usable() const override { return !line_.gone() || line_.awaitsReturn(); }

    // One PING, no retry, outside any request: for a scan of the bus.
    bool probe(int id);

    // How long a transaction waits for its status packet.
    double timeout(size_t sent, size_t expected, int id) const;
    // How long the bus must have been quiet before a packet goes, after
    // anything that may still have bytes on the way.
    double quietTime() const;

private:
    struct Known {
        int statusLevel = -1;      // register 16: 1 PING and READ, 2 everything; -1 unknown
        double returnDelay = -1;   // seconds; -1 unknown
    };
    struct Status {
        int error = 0;
        std::vector<uint8_t> params;
    };
    enum class Outcome { Status, None, Gone };
    enum class Settled { Go, Blocked, AnsweredLate };

    // The instructions (SerialBus.cpp).
    int command(int code, int id, int address, const std::vector<uint8_t>& data);
    static std::string servo(int id);

    // What a servo will answer, and whether the line echoes (BusLearning.cpp).
    // hearEcho: up to `probes` PINGs, each after waiting up to `settle` for
    // the line to be quiet.
    void hearEcho(int probes, double settle);
    Known learn(int id);
    void noteLevels(int id, int address, const std::vector<uint8_t>& data);
    void forget(int id, const std::string& why);
    static bool touchesConfig(int address, size_t count);

    // One packet and its status, with what comes before and after it
    // (BusTransactions.cpp).
    int transact(int id, int code, const std::vector<uint8_t>& params, size_t expected,
                 Status& status, int attempts = 2);
    Settled settle(int id, size_t shape, double wait, bool retry);
    Outcome attempt(const p1::Packet& instruction, const std::vector<uint8_t>& packet,
                    size_t expected, double wait, Status& status);
    Outcome collect(const std::vector<uint8_t>& packet, size_t expected,
                    const term::Deadline& deadline, Status& status);

    // What comes while no attempt waits: dropped, and settled with the ledger.
    void takeWaiting();
    void listenUntil(term::Instant until);
    void listenQuiet(term::Instant bound);
    void dropStrays(const uint8_t* bytes, size_t size, const std::string& hex);
    std::string noteDropped(const Dropped& dropped);

    // After the line came back (BusReturn.cpp).
    void forgetAll();

    // A packet that gets no status.
    bool send(int id, int code, const std::vector<uint8_t>& params, const std::string& note);
    void readEcho(const std::vector<uint8_t>& packet, const term::Deadline& deadline);

    BusLine& line_;
    const Trace& trace_;
    bool echoAsked_;
    bool echo_;
    double byteTime_;
    term::Instant requestDeadline_;
    long request_ = 0;
    std::map<int, Known> known_;
    // A registered write to a config register waits for ACTION.
    bool configPending_ = false;

    OwedStatuses owed_;
    StrayReader strays_;
    // Bytes may still be on their way: the bus is listened to until quiet
    // before the next packet.
    bool dirty_ = false;
    std::vector<uint8_t> lastSent_;
    // The last late status that came while listening: id, data bytes, when.
    struct LateSeen {
        int id = -1;
        size_t length = 0;
        term::Instant at;
    } late_;
    term::Instant nextLook_;   // when to look for a line that went away
};

}  // namespace gateway

#endif
