// One bus transaction of servo-gateway: an instruction packet to a servo and
// the status it draws. What still comes in from earlier packets is listened
// out and dropped first; the packet goes; the addressed servo's status is
// collected and taken only where it answers this packet: from that servo,
// of the length the instruction draws, within this attempt's wait, not a
// status still owed for another packet, not the packet's own echo. One
// retry at most, and only within the request's budget.
//
// The transaction says nothing itself: it returns a record of all it did,
// which servo-gateway traces.
#ifndef SERVO_GATEWAY_BUSTRANSACTION_H
#define SERVO_GATEWAY_BUSTRANSACTION_H

#include "BusLine.h"
#include "BusTiming.h"
#include "OwedStatuses.h"
#include "Protocol1.h"
#include "RequestBudget.h"
#include "StatusReader.h"
#include "Strays.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace gateway {

// One attempt: what was listened out before it, whether and when its packet
// went, what came in its wait, and what was made of it.
struct AttemptRecord {
    enum class End {
        Blocked,        // not sent: the servo owes the status of another request's packet
        AnsweredLate,   // not sent: the last attempt's status came after its wait
        NoTime,         // not sent: the request's budget has no room for the wait
        NotWritten,     // the line did not take the packet
        LineGone,       // the line went away, writing or waiting
        Sent,           // a packet that draws no status went out
        Taken,          // the status came, and was taken
        Refused,        // what came is no status for this packet (why says what)
        Silent,         // the wait ended without a whole status
    };
    std::vector<Heard> before;
    End end = End::Silent;
    bool written = false;        // the packet went to the line
    Instant sent;                // when it went
    Instant ended;               // when the wait ended
    std::vector<uint8_t> got;    // every byte of the wait (or the echo read back)
    std::vector<Dropped> dropped;   // statuses dropped in the wait, in order
    std::vector<Dropped> after;     // and in the bytes after the status taken
    std::string why;             // Refused
    bool incomplete = false;     // Silent: a packet had begun
    bool garbled = false;        // something came that no status could be read from
    bool echoRead = false;       // Sent: the echo was read back
    bool echoDiffers = false;    // and was not the packet
};

struct TransactionRecord {
    p1::Packet instruction;
    std::vector<uint8_t> packet;
    Duration wait{};
    bool awaitsStatus = true;
    Instant owedSince;   // Blocked: when the oldest packet still owed went
    std::vector<AttemptRecord> attempts;
    // The status taken: the servo's error flags and its data.
    bool taken = false;
    int error = 0;
    std::vector<uint8_t> params;

    // The status byte a gateway request gets for it.
    int status() const;
    // For a packet that draws no status: whether it left for the bus.
    bool sent() const;
};

// What a transaction works with, all of it kept from one to the next.
struct BusWork {
    BusLine& line;
    Strays& strays;
    OwedStatuses& owed;
    const RequestBudget& budget;
    const BusTiming& timing;
};

class BusTransaction {
public:
    // A status is looked for up to this long after its packet, beside twice
    // the adapter's latency: far beyond any wait here, so that a servo whose
    // answers come late is never taken to answer a later packet.
    static constexpr Duration kLateHorizon = std::chrono::milliseconds(250);

    // expected: the data bytes the status carries; wait: each attempt's;
    // echo: the line hears the packet before any status.
    BusTransaction(const BusWork& work, const p1::Packet& instruction, size_t expected,
                   Duration wait, bool echo);

    // Sends the packet and collects its status, in up to `attempts` attempts.
    TransactionRecord exchange(int attempts);
    // Sends a packet that draws no status: a broadcast, or a write to a
    // servo whose Status Return Level says it sends none. Reported sent only
    // once it has left the driver's buffer; what is still there at the
    // deadline is discarded, so that it never goes out late.
    TransactionRecord send();

private:
    enum class Settled { Go, Blocked, AnsweredLate };

    Settled settle(bool retry, std::vector<Heard>& heard);
    void attempt(AttemptRecord& a);
    void collect(const Deadline& deadline, AttemptRecord& a);
    void readEcho(const Deadline& deadline, AttemptRecord& a);

    BusWork work_;
    TransactionRecord record_;
    int id_;
    size_t expected_;
    bool echo_;
};

}  // namespace gateway

#endif
