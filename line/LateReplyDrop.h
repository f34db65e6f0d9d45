// The reply of an exchange that gave up after its request went out may
// still come, and would then be taken for the next request's: its first
// characters are the gateway's choice and prove nothing. So before the line
// is used again, or given back, whatever is still arriving is dropped, until
// the line has been quiet for a while or the end of a frame has gone by,
// within a bound however long characters keep coming.
#ifndef SERVO_LINE_LATEREPLYDROP_H
#define SERVO_LINE_LATEREPLYDROP_H

#include "LineObservers.h"
#include "Lost.h"
#include "ReceiveBuffer.h"
#include "Terminal.h"

class LateReplyDrop {
public:
    // An exchange gave up now, after its request went out.
    void expect() {
        expected_ = true;
        gaveUpAt_ = term::now();
    }
    // Nothing more can come: the line was given back or opened afresh.
    void forget() { expected_ = false; }
    bool expected() const { return expected_; }

    // Drops the rest of received and what still arrives on fd: all of it in
    // the record, and how many of them came meanwhile. A line found
    // unusable is told in lost.
    DropRecord drop(int fd, ReceiveBuffer& received, int& cameMeanwhile, Lost& lost);

private:
    bool expected_ = false;
    term::Instant gaveUpAt_;
};

#endif
