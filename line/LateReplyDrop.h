// The reply of an exchange that gave up after its request went out may
// still come, and would then be taken for the next request's: its first
// characters are the gateway's choice and prove nothing. So before the line
// is used again, or given back, whatever is still arriving is dropped, until
// the line has been quiet for a while or the end of a frame has gone by,
// within a bound however long characters keep coming. The drop goes a look
// at a time, so that a caller that may not wait (the panel's main loop)
// comes back for the next look; or at once, waiting between the looks.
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
        looking_ = false;
        gaveUpAt_ = term::now();
    }
    // Nothing more can come: the line was given back or opened afresh.
    void forget() { expected_ = looking_ = false; }
    bool expected() const { return expected_; }

    // One look, without waiting: drops the rest of received and what has
    // come on fd. True once the drop is over (record() tells it; a line
    // found unusable is told in lost); else the time until the next look is
    // due is in wait.
    bool look(int fd, ReceiveBuffer& received, Lost& lost, term::Duration& wait);
    // The whole drop, waiting between the looks.
    void drop(int fd, ReceiveBuffer& received, Lost& lost);

    // The drop that ended last: all of it, and how many characters of it
    // came from the line meanwhile (not already read before it began).
    const DropRecord& record() const { return record_; }
    int cameMeanwhile() const { return cameMeanwhile_; }

private:
    // Watches dropped characters for the end of a frame: '&' and two more.
    struct FrameEndWatch {
        int checksumLeft = 0;
        bool ended = false;
        void feed(const char* chars, int count);
    };

    void begin(ReceiveBuffer& received);
    void keep(const char* chars, int count);
    bool end();

    bool expected_ = false;
    bool looking_ = false;  // a drop has begun, and is not over
    term::Instant gaveUpAt_;
    term::Deadline quiet_;   // when it has been quiet long enough
    term::Deadline stopAt_;  // however long characters keep coming
    FrameEndWatch watch_;
    DropRecord record_;
    int cameMeanwhile_ = 0;
};

#endif
