// What comes in from the bus while no attempt waits for a status: late
// answers, other servos' statuses, echoes, noise. All of it is read and
// dropped, and every status in it is settled with the ledger of owed
// statuses, so that none is ever taken for the answer to a later packet.
// After anything that may still have bytes on the way the bus is dirty, and
// is listened to until quiet before the next packet goes.
#ifndef SERVO_GATEWAY_STRAYS_H
#define SERVO_GATEWAY_STRAYS_H

#include "BusLine.h"
#include "BusTiming.h"
#include "OwedStatuses.h"
#include "Protocol1.h"
#include "StatusReader.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace gateway {

// One read of what came while nothing was awaited, and the statuses in it.
struct Heard {
    Instant at;
    std::vector<uint8_t> bytes;
    std::vector<Dropped> statuses;
};

class Strays {
public:
    Strays(BusLine& line, OwedStatuses& owed) : line_(line), owed_(owed) {}

    // What is there already, without waiting; the bus is dirty after it.
    void takeWaiting(std::vector<Heard>& heard);
    // One wait for what comes, until the deadline.
    void listenUntil(const Deadline& until, std::vector<Heard>& heard);
    // Until nothing has come for `quiet`, or the bound; the bus is clean
    // where it was quiet that long.
    void listenQuiet(const Deadline& bound, Duration quiet, std::vector<Heard>& heard);
    // Bytes that came after an attempt's status, in the same read.
    void dropAfter(const uint8_t* bytes, size_t size, std::vector<Dropped>& statuses);

    // Goes on with the packet an attempt's reader had begun when its wait ended.
    void resume(const p1::PacketReader& reader) { reader_ = reader; }
    void reset() { reader_.reset(); }

    // The packet about to go, whose copy is no status where the line
    // echoes, nor ever for an instruction but a PING.
    void sending(const std::vector<uint8_t>& packet, bool echo);
    bool dirty() const { return dirty_; }
    void markDirty() { dirty_ = true; }
    // The line is a new one: nothing of the old is on its way.
    void forgetAll();

private:
    void drop(const uint8_t* bytes, size_t size, std::vector<Dropped>& statuses);

    BusLine& line_;
    OwedStatuses& owed_;
    p1::PacketReader reader_;
    std::vector<uint8_t> lastSent_;
    bool echo_ = false;
    bool dirty_ = false;
};

}  // namespace gateway

#endif
