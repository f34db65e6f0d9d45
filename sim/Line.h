// The simulator's end of the line: a pseudo-terminal, plus waits and writes
// that give way to the signals that stop the program.
#ifndef GATEWAY_SIM_LINE_H
#define GATEWAY_SIM_LINE_H

#include <signal.h>

#include <cstddef>
#include <string>
#include <vector>

namespace sim {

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

// Sleeps until the monotonic time `until`; false if a stop was requested.
bool pauseUntil(double until);

class Pty {
public:
    Pty() = default;
    ~Pty() { close(); }
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    // Opens the pair in raw mode with no echo; on failure error says why.
    bool open(std::string& error);
    void close();
    // Waits, up to a bound, until the client has read everything sent to it.
    void awaitDrained() const;

    int master() const { return master_; }
    const std::string& slavePath() const { return slavePath_; }

private:
    int master_ = -1;
    // Kept open so the master never sees a hangup while no client has the
    // line open, and so the raw settings stay in force between clients.
    int slave_ = -1;
    std::string slavePath_;
};

// Waits, giving way to a stop request, until the client has sent something:
// true then. A descriptor other than -1 in alsoWatch is watched for a
// hangup too, which sets otherHungUp and ends the wait.
bool awaitClient(const Pty& pty, int alsoWatch, bool& otherHungUp);

// Reads what the client sent, up to size characters; 0 when nothing could be
// read, after a short pause where the line is gone, so a loop does not spin.
ssize_t readClient(const Pty& pty, char* chunk, size_t size);

// Writes all of data to fd, retrying EINTR and waiting out EAGAIN. Gives up
// (false) on an error, a stop request, or a second without progress.
bool writeAll(int fd, const char* data, size_t size);

}  // namespace sim

#endif
