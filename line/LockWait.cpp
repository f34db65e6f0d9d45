// The wait for another program's lock on the line.
#include "LockWait.h"

#include <errno.h>


namespace {

using namespace std::chrono_literals;

// Another program's action on the line takes well under a second; one that
// holds it longer is not going to let go soon.
const term::Duration lockWait = 2s;

}  // namespace

const term::Duration LockWait::retry = 10ms;

void LockWait::start() {
    waiting_ = true;
    giveUp_ = term::Deadline::after(lockWait);
}

LockWait::Step LockWait::step(term::Terminal& line, LineObservers& told) {
    switch (line.tryLock()) {
    case term::Terminal::Lock::HELD:
        if (!giveUp_.passed())
            return Step::WAITING;
        waiting_ = false;
        return Step::GAVE_UP;
    case term::Terminal::Lock::FAILED:
        told.reportSystemError(Trouble::NOTE, "CommChannel::openChannel(): flock()", errno);
        break;
    case term::Terminal::Lock::TAKEN:
        break;
    }
    waiting_ = false;
    return Step::TAKEN;
}
