#include "StopSignals.h"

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

bool stopIsRequested()
{
    return stopRequested != 0;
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

const term::Signals& stoppable()
{
    static const term::Signals signals = {&unblockedMask, stopIsRequested};
    return signals;
}

bool sleepUntil(const term::Deadline& until)
{
    return term::pauseUntil(until, stoppable());
}

}  // namespace gateway
