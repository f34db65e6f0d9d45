// The status packets that servos still owe servo-gateway: packets whose
// attempt ended without their status, which may yet come. A protocol 1.0
// status names its servo but not its packet; only its length tells what it
// can answer. So a status counts for a packet only where no other packet
// that could have drawn the same status is owed, and a packet goes out only
// where its status cannot be taken for an owed one.
//
// The shape of a packet is the number of data bytes its status carries: a
// READ's length, 0 for everything else. A servo refusing a READ answers with
// error flags and no data, which looks like the status of a PING or a write
// with those flags: that case is told apart only where nothing else is owed.
#ifndef SERVO_GATEWAY_OWEDSTATUSES_H
#define SERVO_GATEWAY_OWEDSTATUSES_H

#include "Terminal.h"

#include <cstddef>
#include <vector>

namespace gateway {

class OwedStatuses {
public:
    // What a status from a servo is, given what is owed.
    enum class Fit {
        Take,        // the answer awaited
        Late,        // the late answer to an owed packet (and no longer owed)
        Ambiguous,   // could answer the packet awaited or an owed one: taken for neither
        Unfit,       // from the servo awaited, but fits neither its packet nor an owed one
        Unasked,     // from a servo that owes nothing
    };

    // A packet to id, of request number request, got no status in its wait;
    // it is listened for until listenUntil.
    void add(int id, size_t shape, long request, term::Instant sent, term::Instant listenUntil);
    // Forgets the statuses of packets sent before `before`: they no longer come.
    void expire(term::Instant before);

    // Whether a packet of this shape to id, in this request, could be taken
    // for a packet of another request that id still owes.
    bool blocks(int id, size_t shape, long request) const;
    bool owes(int id, size_t shape) const;
    // The latest time to listen for id's owed statuses of this shape; the
    // clock's epoch where none is owed.
    term::Instant listenUntil(int id, size_t shape) const;
    // When the packet id still owes that was sent longest ago went; the
    // epoch where it owes none.
    term::Instant oldest(int id) const;

    // A status from id with `length` data bytes and these error flags. awaited:
    // the shape of the packet to id being waited for, or -1 when none is.
    // Settles the account: a status taken or late is no longer owed.
    Fit settle(int id, size_t length, int flags, int awaited);
    // The answer to a packet of this shape to id came, though damaged.
    void answered(int id, size_t shape) { resolve(id, shape); }

private:
    struct Entry {
        int id;
        size_t shape;
        long request;
        term::Instant sent;
        term::Instant listenUntil;
    };

    bool owesRead(int id) const;
    bool owesAny(int id) const;
    void resolve(int id, size_t shape);

    std::vector<Entry> entries_;   // oldest first
};

}  // namespace gateway

#endif
