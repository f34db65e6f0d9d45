// Another program's lock on the line, waited for a bounded time without
// ever sleeping here: each step tries the lock once, so a caller that may
// not wait (the panel's main loop) comes back later, and one that may
// sleeps between steps.
#ifndef SERVO_LINE_LOCKWAIT_H
#define SERVO_LINE_LOCKWAIT_H

#include "LineObservers.h"
#include "Terminal.h"

class LockWait {
public:
    // Between two steps of a caller that may sleep.
    static const term::Duration retry;

    enum class Step { TAKEN, WAITING, GAVE_UP };

    // The wait begins now.
    void start();
    // One try on the line just opened. A system without such locks leaves
    // the line unlocked, which is said.
    Step step(term::Terminal& line, LineObservers& told);
    void stop() { waiting_ = false; }
    bool waiting() const { return waiting_; }

private:
    bool waiting_ = false;
    term::Deadline giveUp_;
};

#endif
