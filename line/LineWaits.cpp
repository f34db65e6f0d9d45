// The line's clock, its bounded waits and the reply timer.
#include "LineWaits.h"

#include "DevCommUsb.h"
#include "Report.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/time.h>

// Turns millisecond limits into absolute CLOCK_MONOTONIC deadlines and waits on a descriptor with
// poll until one passes. The deadline bounds the wait; SIGALRM merely sets alarmOn and interrupts
// the poll, which waitFor reads as expiry when its caller passes replyTimer. The handler must be
// installed before the timer starts, since the default action of SIGALRM ends the process.
// ReplyTimer and NonBlocking undo their timer and flag changes on leaving scope.
volatile bool alarmOn = false;

static void alarmCk(int signalNumber) {
    if (signalNumber == SIGALRM)
        alarmOn = true;
}

namespace line {

// Carries whole seconds out of tv_nsec: 5 s 950000000 ns plus 100 ms gives 6 s 50000000 ns.
struct timespec after(struct timespec at, long millis) {
    at.tv_nsec += millis * 1000000L;
    at.tv_sec += at.tv_nsec / 1000000000L;
    at.tv_nsec %= 1000000000L;
    return at;
}

struct timespec fromNow(long millis) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return after(now, millis);
}

int millisUntil(const struct timespec& deadline) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    // The nanosecond difference may be negative; the seconds term makes up for it.
    long long left = (deadline.tv_sec - now.tv_sec) * 1000000000LL +
                     (deadline.tv_nsec - now.tv_nsec);
    if (left <= 0)
        return 0;
    // With 1 ns left this gives 1, so waitFor does not take a deadline still ahead for a passed
    // one.
    return static_cast<int>((left + 999999) / 1000000);
}

void sleepMillis(long millis) {
    struct timespec pause = {millis / 1000, (millis % 1000) * 1000000L};
    // nanosleep stores the unslept remainder in pause, so an interrupted sleep resumes instead of
    // starting over.
    while (nanosleep(&pause, &pause) == -1 && errno == EINTR) {
    }
}

Wait waitFor(int fd, short events, const struct timespec& deadline, bool replyTimer) {
    for (;;) {
        // Recomputed on each pass, so repeated signals cannot stretch the wait.
        int waitMillis = millisUntil(deadline);
        if (waitMillis == 0)
            return Wait::EXPIRED;
        struct pollfd line = {fd, events, 0};
        int ready = poll(&line, 1, waitMillis);
        // poll also counts hang-up and error conditions, so the caller's read or write may still
        // fail after READY.
        if (ready > 0)
            return Wait::READY;
        if (ready < 0 && errno != EINTR)
            return Wait::FAILED;
        if (ready < 0 && replyTimer && alarmOn)
            return Wait::EXPIRED;
    }
}

ReplyTimer::~ReplyTimer() {
    struct itimerval stopped = {{0, 0}, {0, 0}};
    setitimer(ITIMER_REAL, &stopped, nullptr);
}

namespace {

// No flags: a read that the signal interrupts fails with EINTR instead of
// being restarted.
bool installAlarmHandler() {
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = alarmCk;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    if (sigaction(SIGALRM, &action, nullptr) == 0)
        return true;
    reportSystemError(Trouble::NOTE, "error on registering the signal function (KW)");
    return false;
}

}  // namespace

bool ReplyTimer::arm() {
    if (!installAlarmHandler())
        return false;
    // A zero interval makes it fire once. The microseconds must stay below 1000000, so replyMillis
    // must stay below 1000.
    struct itimerval timer = {{0, 0}, {0, replyMillis * 1000}};
    int result = setitimer(ITIMER_REAL, &timer, nullptr);
    if (result != 0) {
        report(Trouble::NOTE, -1, "setitimer returned %d", result);
        reportSystemError(Trouble::NOTE,
                          "error on registering the time interval for interruption (KW)");
        return false;
    }
    // A flag an earlier expiry left counts for nothing.
    alarmOn = false;
    return true;
}

// If the flags cannot be read, or O_NONBLOCK was already set, neither constructor nor destructor
// changes the descriptor.
NonBlocking::NonBlocking(int fd) : fd_(fd), flags_(fcntl(fd, F_GETFL, 0)) {
    if (flags_ != -1 && !(flags_ & O_NONBLOCK))
        fcntl(fd_, F_SETFL, flags_ | O_NONBLOCK);
}

NonBlocking::~NonBlocking() {
    if (flags_ != -1 && !(flags_ & O_NONBLOCK))
        fcntl(fd_, F_SETFL, flags_);
}

}  // namespace line
