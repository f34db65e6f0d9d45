// A program's own end of the line to its client: a pseudo-terminal kept
// raw, with waits and writes that give way to the signals that stop the
// program.
#ifndef SERVO_GATEWAY_PTY_H
#define SERVO_GATEWAY_PTY_H

#include "Terminal.h"

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>
#include <utility>

namespace gateway {

// A client may set the terminal as it likes (`stty sane` turns echo on), and
// with echo on every reply would come back as a request. So the terminal is
// set raw again before every read and around every write, and what this end
// wrote is remembered, so that an echo that got through is known for one.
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

    // Takes out whatever a client set that is not raw (echo, line editing,
    // signal characters, translation, flow control); the settings the raw
    // mode leaves free (speed, VMIN, VTIME, ...) stay the client's.
    void keepRaw();
    // Called with what keepRaw took out, each time it had to.
    void onRawRestored(std::function<void(const std::string&)> tell) { tell_ = std::move(tell); }

    // Writes all of data to the client, as writeAll does.
    bool send(const char* data, size_t size);
    bool send(const std::string& text) { return send(text.data(), text.size()); }
    // Reads what the client sent, up to size characters; 0 when nothing could
    // be read, after a short pause where the line is gone, so a loop does not
    // spin.
    ssize_t receive(char* chunk, size_t size);

    // Whether the terminal was seen echoing within the last second, so that
    // what comes in now may be this end's own output.
    bool echoedLately() const;
    // Whether text, a whole frame or packet just read, is this end's own
    // output echoed back: it must be among what was sent before the terminal
    // was last seen echoing, and that must have been lately. What was sent up
    // to it is then forgotten, as an echo comes back in order.
    bool isOwnEcho(const std::string& text);

    int master() const { return master_; }
    const std::string& slavePath() const { return slavePath_; }

private:
    void remember(const char* data, size_t size);
    void forget(size_t count);

    int master_ = -1;
    // Kept open so the master never sees a hangup while no client has the
    // line open, and to read and set the terminal's settings through.
    int slave_ = -1;
    std::string slavePath_;
    std::function<void(const std::string&)> tell_;
    // The latest output, more than the terminal can hold unread; where it
    // starts in all the output, and how much of all of it had gone out when
    // echo was last found on, and when that was.
    std::string sent_;
    size_t sentStart_ = 0;
    size_t sentBeforeEcho_ = 0;
    term::Instant echoSeenAt_ = term::Instant::min();
};

// Waits, giving way to a stop request, until the client has sent something:
// true then. A descriptor other than -1 in alsoWatch is watched for a
// hangup too, which sets otherHungUp and ends the wait, as `until` does.
// So does input other than -1 when it has something to read (or has
// ended), which sets *inputReady.
bool awaitClient(const Pty& pty, int alsoWatch, bool& otherHungUp,
                 const term::Deadline& until = term::Deadline::never(), int input = -1,
                 bool* inputReady = nullptr);

// Writes all of data to fd, retrying EINTR and waiting out EAGAIN. Gives up
// (false) on an error, a stop request, or a second without progress.
bool writeAll(int fd, const char* data, size_t size);

}  // namespace gateway

#endif
