// Characters read from the line that no exchange has used yet: one read of
// whatever is waiting fills it, and the exchange takes them one at a time.
// A new channel starts empty.
#ifndef SERVO_LINE_RECEIVEBUFFER_H
#define SERVO_LINE_RECEIVEBUFFER_H

#include "Terminal.h"

#include <string.h>

class ReceiveBuffer {
public:
    bool empty() const { return next_ == end_; }
    char take() { return chars_[next_++]; }
    // One read of what is there, once something is, no later than the
    // deadline; what was left must have been taken.
    term::Got fill(int fd, const term::Deadline& deadline, const term::Signals& signals) {
        term::Got got = term::readWithin(fd, chars_, sizeof chars_, deadline, signals);
        next_ = 0;
        end_ = got.end == term::Got::DATA ? static_cast<int>(got.count) : 0;
        return got;
    }
    // What is left, not taken yet.
    const char* rest() const { return chars_ + next_; }
    int restSize() const { return end_ - next_; }
    bool restHolds(char c) const { return memchr(rest(), c, restSize()) != nullptr; }
    void clear() { next_ = end_ = 0; }

private:
    char chars_[256];
    int next_ = 0;
    int end_ = 0;
};

#endif
