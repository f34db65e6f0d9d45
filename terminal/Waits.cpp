// Waits bounded by a deadline, and what signals do to them.
#include "Terminal.h"

#include <errno.h>
#include <fcntl.h>

namespace term {

namespace {

bool askedToStop(const Signals& signals) {
    return signals.stop && signals.stop();
}

}  // namespace

Wait waitFor(struct pollfd* fds, nfds_t count, const Deadline& deadline, const Signals& signals) {
    for (;;) {
        if (askedToStop(signals))
            return Wait::STOPPED;
        if (deadline.passed())
            return Wait::EXPIRED;
        struct timespec left = toTimespec(deadline.left());
        int ready = ppoll(fds, count, deadline.isNever() ? nullptr : &left, signals.mask);
        if (ready > 0)
            return Wait::READY;
        if (ready < 0 && errno != EINTR)
            return Wait::FAILED;
        // 0: the time is up, which the next turn finds; EINTR: a signal,
        // which ends the wait only where it asks to stop.
    }
}

Wait waitFor(int fd, short events, const Deadline& deadline, const Signals& signals) {
    struct pollfd line = {fd, events, 0};
    return waitFor(&line, 1, deadline, signals);
}

bool pauseUntil(const Deadline& deadline, const Signals& signals) {
    return waitFor(nullptr, 0, deadline, signals) != Wait::STOPPED;
}

NonBlocking::NonBlocking(int fd) : fd_(fd), flags_(fcntl(fd, F_GETFL, 0)) {
    if (flags_ != -1 && !(flags_ & O_NONBLOCK))
        fcntl(fd_, F_SETFL, flags_ | O_NONBLOCK);
}

NonBlocking::~NonBlocking() {
    if (flags_ != -1 && !(flags_ & O_NONBLOCK))
        fcntl(fd_, F_SETFL, flags_);
}

}  // namespace term
