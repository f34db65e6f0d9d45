// The signals that stop a program of the gateway's, the monotonic clock,
// and waits that give way to a stop.
#ifndef SERVO_GATEWAY_STOPSIGNALS_H
#define SERVO_GATEWAY_STOPSIGNALS_H

#include <signal.h>
#include <time.h>

#include <vector>

namespace gateway {

// Set by the stop signals' handler.
extern volatile sig_atomic_t stopRequested;

// The signals that end the program in order, as SIGTERM does: every one whose
// default is to end the program and that can be caught, but for the faults of
// the program itself (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP,
// SIGSYS), after which nothing can be trusted to go on, and SIGPIPE, which is
// ignored so that a reader that went away costs a write, not the bus line.
const std::vector<int>& stopSignals();

// Catches the stop signals, and blocks them outside the waits below, so a
// stop request is seen at a wait and never lost between a check and a wait.
// One that the program was started with ignored (nohup) stays ignored, but
// for SIGTERM and SIGINT.
void installStopHandlers();

// The signal mask to wait with: the stop signals let through.
const sigset_t* waitMask();

// Seconds on the monotonic clock.
double monotonicNow();

// A span of seconds for ppoll.
struct timespec toTimespec(double seconds);

// Sleeps until the monotonic time `until`; false if a stop was requested.
bool pauseUntil(double until);

}  // namespace gateway

#endif
