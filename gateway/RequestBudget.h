// The time one gateway request's bus work may take: all of it ends this long
// after the request began, so the reply reaches the client well inside its
// 100 ms. Each request has a number of its own, by which the ledger of owed
// statuses tells its packets from another request's.
#ifndef SERVO_GATEWAY_REQUESTBUDGET_H
#define SERVO_GATEWAY_REQUESTBUDGET_H

#include "BusTiming.h"

namespace gateway {

class RequestBudget {
public:
    static constexpr Duration kReply = std::chrono::milliseconds(70);

    // A request begins, with this long for its bus work.
    void begin(Duration span = kReply)
    {
        deadline_ = Deadline::after(span);
        ++number_;
    }

    long number() const { return number_; }
    const Deadline& deadline() const { return deadline_; }
    // Whether an attempt that starts now and waits this long ends in time.
    bool fits(Duration wait) const { return term::now() + wait <= deadline_.when(); }
    // By when a packet must go to leave it `wait` and `slack` after it.
    Deadline sendBy(Duration wait, Duration slack) const
    {
        return Deadline::at(deadline_.when() - wait - slack);
    }

private:
    // Nothing may wait outside a request: the first one sets it.
    Deadline deadline_ = Deadline::at(Instant());
    long number_ = 0;
};

}  // namespace gateway

#endif
