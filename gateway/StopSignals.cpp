/*
 * Turns stop signals into a flag that waiting code can't miss. installStopHandlers keeps the
 * signals blocked, and a wait lets them in only while it sleeps, by passing waitMask to ppoll. It
 * must therefore run before the first wait. The clock helpers below give such waits their
 * deadlines.
 */
#include "StopSignals.h"

#include <poll.h>

#include <cstring>

namespace gateway {

volatile sig_atomic_t stopRequested = 0;

namespace {

// The mask the program started with, less the stop signals that are caught.
sigset_t unblockedMask;

void onStopSignal(int)
{
    stopRequested = 1;
}

// A signal that the program was started with ignored (by nohup, or as a
// shell's background job) stays ignored: whoever started it asked for that.
// SIGTERM and SIGINT are caught whatever they were.
bool leftIgnored(int sig)
{
    struct sigaction found;
    return sig != SIGTERM && sig != SIGINT && sigaction(sig, nullptr, &found) == 0 &&
           found.sa_handler == SIG_IGN;
}

}  // namespace

const std::vector<int>& stopSignals()
{
    // Built on the first call, as SIGRTMIN and SIGRTMAX may be known only at run time.
    static const std::vector<int> signals = [] {
        std::vector<int> list = {SIGHUP,  SIGINT,  SIGQUIT,   SIGTERM, SIGUSR1, SIGUSR2,
                                 SIGALRM, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSTKFLT,
                                 SIGXCPU, SIGXFSZ};
        for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig)
            list.push_back(sig);
        return list;
    }();
    return signals;
}

void installStopHandlers()
{
    sigset_t stops;
    sigemptyset(&stops);
    for (int sig : stopSignals())
        if (!leftIgnored(sig))
            sigaddset(&stops, sig);
    // Blocked before the handlers go in, so a signal arriving in between stays pending instead of
    // ending the program by its default action.
    sigprocmask(SIG_BLOCK, &stops, &unblockedMask);
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = onStopSignal;
    sigemptyset(&sa.sa_mask);
    for (int sig : stopSignals()) {
        if (!sigismember(&stops, sig))
            continue;
        // Taken out even if it was blocked at the start, or no wait would ever let it in.
        sigdelset(&unblockedMask, sig);
        sigaction(sig, &sa, nullptr);
    }
    // A write to a closed pipe then fails with EPIPE instead of killing the program.
    signal(SIGPIPE, SIG_IGN);
}

const sigset_t* waitMask()
{
    return &unblockedMask;
}

double monotonicNow()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

struct timespec toTimespec(double seconds)
{
    struct timespec ts;
    ts.tv_sec = static_cast<time_t>(seconds);
    // 1.25 seconds gives 1 and 250000000. Seconds must not be negative, as ppoll refuses a
    // negative tv_nsec.
    ts.tv_nsec = static_cast<long>((seconds - static_cast<double>(ts.tv_sec)) * 1e9);
    return ts;
}

bool pauseUntil(double until)
{
    for (;;) {
        // A signal landing after this test stays pending until ppoll swaps the mask, and then
        // interrupts it at once.
        if (stopRequested)
            return false;
        double left = until - monotonicNow();
        if (left <= 0)
            return true;
        struct timespec ts = toTimespec(left);
        // The result isn't needed: after any early wake the loop looks at the flag again and
        // sleeps only for what is left.
        ppoll(nullptr, 0, &ts, waitMask());
    }
}

}  // namespace gateway
