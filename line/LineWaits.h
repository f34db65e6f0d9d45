// The line's clock and waits: deadlines on the monotonic clock, waits for
// the descriptor bounded by them, and the exchange's reply timer. Only the
// channel's own files use these.
#ifndef SERVO_LINE_LINEWAITS_H
#define SERVO_LINE_LINEWAITS_H

#include <time.h>

namespace line {

// An exchange's reply must have come this long after its request starts out.
const long replyMillis = 100;

struct timespec after(struct timespec at, long millis);
struct timespec fromNow(long millis);
// Rounded up, so that a wait never ends before the deadline; 0 once it passed.
int millisUntil(const struct timespec& deadline);
void sleepMillis(long millis);

enum class Wait { READY, EXPIRED, FAILED };

// Waits until the line is ready for events or the deadline passes: EXPIRED
// when the time is up, or when replyTimer is set and the reply timer
// expired; FAILED when poll itself fails (errno tells why). Any other signal
// does not end the wait.
Wait waitFor(int fd, short events, const struct timespec& deadline, bool replyTimer);

// The process's reply timer for one exchange: armed by arm, and stopped when
// this goes, however the exchange returns, so no expiry outlives it.
class ReplyTimer {
public:
    ReplyTimer() = default;
    ~ReplyTimer();
    // Installs the handler and starts the 100 ms; false, said on standard
    // error, when either fails.
    bool arm();

private:
    ReplyTimer(const ReplyTimer&) = delete;
    ReplyTimer& operator=(const ReplyTimer&) = delete;
};

// Non-blocking I/O for as long as it lives: the write and the dropping of a
// late reply must never wait longer than their bounds.
class NonBlocking {
public:
    explicit NonBlocking(int fd);
    ~NonBlocking();

private:
    NonBlocking(const NonBlocking&) = delete;
    NonBlocking& operator=(const NonBlocking&) = delete;
    int fd_;
    int flags_;
};

}  // namespace line

#endif
