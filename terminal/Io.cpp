// Writing everything by a deadline, and reading what is there.
#include "Terminal.h"

#include <errno.h>
#include <termios.h>
#include <unistd.h>

namespace term {

namespace {

Written::End afterWait(Wait wait) {
    switch (wait) {
    case Wait::EXPIRED: return Written::EXPIRED;
    case Wait::STOPPED: return Written::STOPPED;
    case Wait::FAILED: return Written::WAIT_FAILED;
    case Wait::READY: break;
    }
    // Reached for READY alone, which writeOut handles before it calls this.
    return Written::ALL;
}

// Offers the rest of the data until the kernel has taken it all, waiting only when the line is
// full. A size of 0 ends as ALL without a write.
Written writeOut(int fd, const char* data, size_t size, const Deadline& by,
                 const WriteRules& rules) {
    Written written;
    const bool stallCounts = rules.stall != Duration::max();
    Deadline stalled = stallCounts ? Deadline::after(rules.stall) : Deadline::never();
    while (written.sent < size) {
        ssize_t n = write(fd, data + written.sent, size - written.sent);
        if (n > 0) {
            written.sent += static_cast<size_t>(n);
            // Progress restarts the stall clock, so a slow but moving line is bounded by the
            // overall deadline alone.
            if (stallCounts)
                stalled = Deadline::after(rules.stall);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // A write that returns 0 is not an error; like EAGAIN it goes on to the wait below.
        if (n < 0 && errno != EAGAIN) {
            written.end = Written::REFUSED;
            written.error = errno;
            return written;
        }
        // The line is full: room is waited for, no later than either bound.
        Wait wait = waitFor(fd, POLLOUT, by.earlier(stalled), rules.signals);
        if (wait != Wait::READY) {
            written.end = afterWait(wait);
            written.error = wait == Wait::FAILED ? errno : 0;
            return written;
        }
    }
    written.end = Written::ALL;
    return written;
}

}  // namespace

Written writeAll(int fd, const void* data, size_t size, const Deadline& by,
                 const WriteRules& rules) {
    Written written;
    {
        // This block ends the NonBlocking object's life before the flush below. The errno of a
        // failed write is already held in written.error, so later calls cannot overwrite it.
        NonBlocking nonBlocking(fd);
        written = writeOut(fd, static_cast<const char*>(data), size, by, rules);
    }
    // The bytes counted in sent were accepted by the kernel but may still be queued. The flush
    // drops those too, so after it sent can exceed what went out on the line.
    if (written.end != Written::ALL && rules.discardUnsent)
        tcflush(fd, TCOFLUSH);
    return written;
}

Got readNow(int fd, void* buffer, size_t size) {
    Got got;
    ssize_t n = read(fd, buffer, size);
    if (n > 0) {
        got.end = Got::DATA;
        got.count = static_cast<size_t>(n);
    } else if (n == 0) {
        got.end = Got::END_OF_INPUT;
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
        // Nothing to read yet is kept apart from the end of input, so readWithin can wait again on
        // the one and hand the other to its caller.
        got.end = Got::NOTHING;
    } else {
        got.end = Got::FAILED;
        got.error = errno;
    }
    return got;
}

Got readWithin(int fd, void* buffer, size_t size, const Deadline& deadline,
               const Signals& signals) {
    for (;;) {
        Got got;
        // The deadline is a fixed point in time, so waking for nothing and waiting again does not
        // lengthen the total wait.
        switch (waitFor(fd, POLLIN, deadline, signals)) {
        case Wait::READY:
            got = readNow(fd, buffer, size);
            // Woken for nothing (another reader was first): wait again.
            if (got.end != Got::NOTHING)
                return got;
            continue;
        case Wait::EXPIRED: got.end = Got::EXPIRED; return got;
        case Wait::STOPPED: got.end = Got::STOPPED; return got;
        case Wait::FAILED:
            got.end = Got::FAILED;
            got.error = errno;
            return got;
        }
    }
}

}  // namespace term
