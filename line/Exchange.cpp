// The exchange on the terminal line: the request written within its
// deadline, one reply frame received into the caller's buffer, and the
// remains of a reply that came too late dropped before the line is used
// again.
#include "DevCommUsb.h"

#include "LineWaits.h"
#include "Report.h"

#include <errno.h>
#include <poll.h>
#include <string.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

using line::NonBlocking;
using line::Wait;
using line::after;
using line::fromNow;
using line::millisUntil;
using line::waitFor;

// How the exchange keeps to its 100 ms whenever the timer fires:
// - one CLOCK_MONOTONIC deadline, taken just before the request is written,
//   bounds the write and the reply alike: the write goes out without
//   blocking, waiting for room only until the deadline;
// - the signal still interrupts a blocked wait (no SA_RESTART), and alarmOn
//   tells that interruption from a line error;
// - every wait for input is also a poll bounded by the time left until the
//   deadline, and the deadline is checked again before each read from the
//   line, so an expiry that lands between two reads, or while characters
//   keep coming, still ends the exchange, as an expiry does: TIMED_OUT and
//   no message;
// - the timer is disarmed on every return (line::ReplyTimer), so no expiry
//   outlives its exchange to interrupt the main loop or the next request's
//   write, and alarmOn is cleared after each arming, so an old flag counts
//   for nothing.
// Before that deadline starts, the remains of a reply that an earlier
// exchange gave up on are dropped, within their own bound (dropLateReply).
namespace {

// A reply that comes after its exchange gave up is dropped if it starts
// within this long after it, or after the last character that came, ...
const long lateReplyMillis = 70;
// ... however long characters keep coming.
const long dropLimitMillis = 150;

const char* const closedLine = "DevCommUsb: comm channel seems to be closed, try again?";
const char* const closedInBody =
    "DevCommUsb: comm channel seems to be closed => INVALID PACKET READ";

// Where the line was found unusable, and in what words, for the channel to
// take on: end of input, or a call on the line that failed (the errno).
struct Lost {
    bool found = false;
    std::string line;
    int error = 0;

    void endOfInput(const char* words) {
        found = true;
        line = words;
        error = 0;
    }
    void failed() {
        const int why = errno;
        found = true;
        line = systemErrorLine("Comm channel", why);
        error = why;
    }
};

// Whether the line is ready before the deadline; a wait that fails for
// another reason than the time makes the line unusable.
bool ready(int fd, short events, const struct timespec& deadline, bool replyTimer, Lost& lost) {
    Wait wait = waitFor(fd, events, deadline, replyTimer);
    if (wait == Wait::FAILED)
        lost.failed();
    return wait == Wait::READY;
}

// The whole request, or a report of how much of it went out. The reply
// timer is not armed yet, so an interruption here is another signal's and
// the write goes on. A line that has gone away (EIO) is lost.
bool writeRequest(int fd, const char* request, const struct timespec& deadline, Lost& lost) {
    int length = static_cast<int>(strlen(request));
    int sent = 0;
    bool refused = false;  // an error other than a full line
    while (sent < length) {
        ssize_t n = write(fd, request + sent, length - sent);
        if (n > 0) {
            sent += static_cast<int>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EIO) {
            lost.failed();
            return false;
        }
        refused = n < 0 && errno != EAGAIN;
        if (refused || !ready(fd, POLLOUT, deadline, false, lost))
            break;
    }
    if (lost.found)
        return false;
    if (sent == length)
        return true;
    // What did not go out in time is abandoned; none of it may leave later.
    tcflush(fd, TCOFLUSH);
    report(Trouble::WRITE_FAILED, -1,
           "DevCommUsb: failed writing to comm channel should send %d, sent %d", length,
           refused && sent == 0 ? -1 : sent);
    return false;
}

enum ReadResult { GOT_CHAR, END_OF_INPUT, EXPIRED, FAILED };

// One character at a time from the channel's buffer, which is refilled by
// one read of whatever is waiting, no later than the deadline.
class LineReader {
public:
    LineReader(int fd, DevCommUsb::ReceiveBuffer& buffer, const struct timespec& deadline,
               Lost& lost)
        : fd_(fd), buffer_(buffer), deadline_(deadline), lost_(lost) {}

    ReadResult next(char* c) {
        if (buffer_.next == buffer_.end) {
            ReadResult result = refill();
            if (result != GOT_CHAR)
                return result;
        }
        *c = buffer_.chars[buffer_.next++];
        return GOT_CHAR;
    }

private:
    ReadResult refill() {
        if (!ready(fd_, POLLIN, deadline_, true, lost_))
            return lost_.found ? FAILED : EXPIRED;
        ssize_t got = read(fd_, buffer_.chars, sizeof buffer_.chars);
        if (got > 0) {
            buffer_.next = 0;
            buffer_.end = static_cast<int>(got);
            return GOT_CHAR;
        }
        if (got == 0)
            return END_OF_INPUT;
        if (alarmOn)
            return EXPIRED;
        lost_.failed();
        return FAILED;
    }

    int fd_;
    DevCommUsb::ReceiveBuffer& buffer_;
    const struct timespec& deadline_;
    Lost& lost_;
};

// Collects one frame into the caller's buffer: '%', body, '&', checksum.
// The line ending anywhere in it makes the line unusable.
class FrameReader {
public:
    FrameReader(int fd, DevCommUsb::ReceiveBuffer& buffer, const struct timespec& deadline,
                char* reply, int replyLimit, Lost& lost)
        : reply_(reply), bodyLimit_(replyLimit - 2), buffer_(buffer),
          line_(fd, buffer, deadline, lost), lost_(lost) {}

    Exchange collect() {
        Exchange outcome = huntStart();
        if (outcome == Exchange::REPLY)
            outcome = readBody();
        if (outcome == Exchange::REPLY)
            outcome = readChecksum();
        if (outcome == Exchange::REPLY)
            checkSize();
        return outcome;
    }

private:
    // What a read that brought no character means; REPLY: go on.
    Exchange failedRead(ReadResult result, const char* closedWords) {
        if (result == EXPIRED)
            return Exchange::TIMED_OUT;
        if (result == END_OF_INPUT)
            lost_.endOfInput(closedWords);
        return Exchange::LINE_GONE;
    }

    Exchange huntStart() {
        char c;
        for (;;) {
            ReadResult result = line_.next(&c);
            if (result != GOT_CHAR)
                return failedRead(result, closedLine);
            if (c == '%')
                break;
        }
        reply_[0] = '%';
        length_ = 1;
        return Exchange::REPLY;
    }

    Exchange readBody() {
        char c;
        for (;;) {
            if (length_ >= bodyLimit_)
                return invalid("frame size exceeds maximum allowed for the asked instruction");
            ReadResult result = line_.next(&c);
            if (result != GOT_CHAR)
                return failedRead(result, closedInBody);
            if (c == '%')
                return invalid("invalid start of frame read");
            if (c == '&')
                break;
            reply_[length_++] = c;
        }
        reply_[length_++] = '&';
        return Exchange::REPLY;
    }

    Exchange readChecksum() {
        for (int i = 0; i < 2; ++i) {
            char c;
            ReadResult result = line_.next(&c);
            if (result != GOT_CHAR)
                return failedRead(result, closedLine);
            // Judged before the frame is complete in the caller's buffer,
            // which a failed exchange never fills.
            if (i == 1 && !alone())
                return Exchange::REJECTED;
            reply_[length_++] = c;
        }
        reply_[length_] = '\0';
        return Exchange::REPLY;
    }

    // Taken as it is, but said.
    void checkSize() {
        if (length_ % 2 != 0 || length_ < bodyLimit_) {
            report(Trouble::NOTE, -1, "DevCommUsb: frame: %s", reply_);
            report(Trouble::NOTE, -1, "DevCommUsb: invalid frame size %d", length_);
        }
    }

    // A gateway sends one frame per request. Another frame already there
    // behind this one means replies are queued: this one may answer an
    // earlier request that gave up, so it counts for none.
    bool alone() {
        const char* rest = buffer_.chars + buffer_.next;
        if (!memchr(rest, '%', buffer_.end - buffer_.next))
            return true;
        report(Trouble::LATE_REPLY, -1,
               "DevCommUsb: frames queued behind the reply, which may not be this request's"
               " => INVALID PACKET READ");
        return false;
    }

    Exchange invalid(const char* why) {
        report(Trouble::BAD_REPLY, -1, "DevCommUsb: %s => INVALID PACKET READ", why);
        return Exchange::REJECTED;
    }

    char* reply_;
    int bodyLimit_;
    const DevCommUsb::ReceiveBuffer& buffer_;
    LineReader line_;
    Lost& lost_;
    int length_ = 0;
};

// Watches dropped characters for the end of a frame: '&' and two more.
class FrameEndWatch {
public:
    // True once a frame's end has gone by.
    bool feed(const char* chars, int count) {
        for (int i = 0; i < count; ++i) {
            if (chars[i] == '&')
                checksumLeft_ = 2;
            else if (checksumLeft_ > 0 && --checksumLeft_ == 0)
                ended_ = true;
        }
        return ended_;
    }

private:
    int checksumLeft_ = 0;
    bool ended_ = false;
};

}  // namespace

// A reply that comes after its exchange gave up would otherwise be taken for
// the next request's: its first bytes are the gateway's choice and prove
// nothing. So whatever is still arriving is dropped, until the line has
// been quiet for lateReplyMillis or the end of a frame has gone by.
void DevCommUsb::dropLateReply() {
    if (!replyMayFollow_)
        return;
    replyMayFollow_ = false;
    NonBlocking nonBlocking(ttyFd);
    FrameEndWatch watch;
    bool ended = watch.feed(received_.chars + received_.next, received_.end - received_.next);
    struct timespec quietUntil = after(gaveUpAt_, lateReplyMillis);
    const struct timespec stopAt = after(gaveUpAt_, dropLimitMillis);
    int dropped = 0;
    Lost lost;
    for (;;) {
        ssize_t got = read(ttyFd, received_.chars, sizeof received_.chars);
        if (got > 0) {
            dropped += static_cast<int>(got);
            ended = watch.feed(received_.chars, static_cast<int>(got));
            quietUntil = fromNow(lateReplyMillis);
            if (millisUntil(stopAt) == 0)
                break;
            continue;
        }
        if (got == 0) {
            lost.endOfInput(closedLine);
            break;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN) {
            lost.failed();
            break;
        }
        if (ended)
            break;
        const struct timespec& until = millisUntil(stopAt) < millisUntil(quietUntil)
                                           ? stopAt : quietUntil;
        if (!ready(ttyFd, POLLIN, until, false, lost))
            break;
    }
    received_.next = received_.end = 0;
    if (lost.found) {
        lose(lost.line, lost.error);
        return;
    }
    // Told, so that a gateway that answers too late is not taken for a dead one.
    if (dropped > 0)
        report(Trouble::LATE_REPLY, -1,
               "DevCommUsb: dropped %d characters that came after the reply timer", dropped);
}

// The request went out, and its reply may still come.
Exchange DevCommUsb::gaveUp(Exchange outcome) {
    replyMayFollow_ = true;
    clock_gettime(CLOCK_MONOTONIC, &gaveUpAt_);
    return outcome;
}

Exchange DevCommUsb::exchange(const char* request, char* reply, int replyLimit) {
    if (gone_)
        return Exchange::LINE_GONE;
    // A line that could not be taken (or not yet) sends nothing.
    if (!isOpen())
        return Exchange::NOT_OPEN;
    line::ReplyTimer timer;
    dropLateReply();
    if (gone_)
        return Exchange::LINE_GONE;
    const struct timespec deadline = fromNow(line::replyMillis);
    Lost lost;
    {
        NonBlocking nonBlocking(ttyFd);
        if (!writeRequest(ttyFd, request, deadline, lost))
            return lost.found ? lose(lost.line, lost.error) : Exchange::TIMED_OUT;
    }
    if (!timer.arm())
        return gaveUp(Exchange::TIMED_OUT);
    FrameReader frame(ttyFd, received_, deadline, reply, replyLimit, lost);
    Exchange outcome = frame.collect();
    if (outcome == Exchange::LINE_GONE)
        return lose(lost.line, lost.error);
    return outcome == Exchange::REPLY ? outcome : gaveUp(outcome);
}
