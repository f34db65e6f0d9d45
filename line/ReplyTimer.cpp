// The reply timer and its signal handler.
#include "ReplyTimer.h"

#include "DevCommUsb.h"

#include <errno.h>
#include <signal.h>
#include <string.h>
#include <sys/time.h>

volatile bool alarmOn = false;

static void alarmCk(int signalNumber) {
    if (signalNumber == SIGALRM)
        alarmOn = true;
}

namespace line {

ReplyTimer::~ReplyTimer() {
    struct itimerval stopped = {{0, 0}, {0, 0}};
    setitimer(ITIMER_REAL, &stopped, nullptr);
}

namespace {

// No flags: a read that the signal interrupts fails with EINTR instead of
// being restarted.
bool installAlarmHandler(LineObservers& told) {
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = alarmCk;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    if (sigaction(SIGALRM, &action, nullptr) == 0)
        return true;
    told.reportSystemError(Trouble::NOTE, "error on registering the signal function (KW)", errno);
    return false;
}

}  // namespace

bool ReplyTimer::arm(LineObservers& told) {
    if (!installAlarmHandler(told))
        return false;
    const long micros = std::chrono::duration_cast<std::chrono::microseconds>(replyTime).count();
    struct itimerval timer = {{0, 0}, {0, micros}};
    int result = setitimer(ITIMER_REAL, &timer, nullptr);
    if (result != 0) {
        const int error = errno;
        told.report(Trouble::NOTE, -1, "setitimer returned %d", result);
        told.reportSystemError(Trouble::NOTE,
                               "error on registering the time interval for interruption (KW)",
                               error);
        return false;
    }
    // A flag an earlier expiry left counts for nothing.
    alarmOn = false;
    return true;
}

}  // namespace line
