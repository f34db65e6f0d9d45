// The signals that stop a program of the gateway's, and waits that give way
// to a stop.
#ifndef SERVO_GATEWAY_STOPSIGNALS_H
#define SERVO_GATEWAY_STOPSIGNALS_H

#include "Terminal.h"

#include <signal.h>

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

// What the waits of the terminal library make of signals here: they wait
// with the stop signals let through, and end at a stop request.
const term::Signals& stoppable();

// Sleeps until the deadline; false if a stop was requested.
bool sleepUntil(const term::Deadline& until);

}  // namespace gateway

#endif
