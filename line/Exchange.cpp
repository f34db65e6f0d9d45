// The exchange on the terminal line: the request written within its
// deadline, one reply frame received into the caller's buffer, and the
// remains of a reply that came too late dropped before the line is used
// again.
#include "DevCommUsb.h"

#include "LineWaits.h"
#include "Report.h"

#include <errno.h>
#include <string.h>

using term::Deadline;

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

using namespace std::chrono_literals;

// A reply that comes after its exchange gave up is dropped if it starts
// within this long after it, or after the last character that came, ...
const term::Duration lateReplyQuiet = 70ms;
// ... however long characters keep coming.
const term::Duration dropLimit = 150ms;

// The reply timer's expiry ends a wait for the reply.
bool replyTimerExpired() { return alarmOn; }
const term::Signals replyTimer = {nullptr, replyTimerExpired};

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
    void failed(int why) {
        found = true;
        line = systemErrorLine("Comm channel", why);
        error = why;
    }
};

// The whole request, or a report of how much of it went out. The reply
// timer is not armed yet, so an interruption here is another signal's and
// the write goes on. A line that has gone away (EIO) is lost.
bool writeRequest(int fd, const char* request, const Deadline& deadline, Lost& lost) {
    const int length = static_cast<int>(strlen(request));
    term::WriteRules rules;
    // What did not go out in time is abandoned; none of it may leave later.
    rules.discardUnsent = true;
    const term::Written written = term::writeAll(fd, request, length, deadline, rules);
    if (written.end == term::Written::ALL)
        return true;
    const bool refused = written.end == term::Written::REFUSED;
    if ((refused && written.error == EIO) || written.end == term::Written::WAIT_FAILED) {
        lost.failed(written.error);
        return false;
    }
    const int sent = static_cast<int>(written.sent);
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
    LineReader(int fd, DevCommUsb::ReceiveBuffer& buffer, const Deadline& deadline, Lost& lost)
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
    // A read that fails once the timer expired is the timer's interruption.
    ReadResult refill() {
        const term::Got got =
            term::readWithin(fd_, buffer_.chars, sizeof buffer_.chars, deadline_, replyTimer);
        switch (got.end) {
        case term::Got::DATA:
            buffer_.next = 0;
            buffer_.end = static_cast<int>(got.count);
            return GOT_CHAR;
        case term::Got::END_OF_INPUT:
            return END_OF_INPUT;
        case term::Got::FAILED:
            if (alarmOn)
                return EXPIRED;
            lost_.failed(got.error);
            return FAILED;
        default:
            return EXPIRED;
        }
    }

    int fd_;
    DevCommUsb::ReceiveBuffer& buffer_;
    const Deadline& deadline_;
    Lost& lost_;
};

// Collects one frame into the caller's buffer: '%', body, '&', checksum.
// The line ending anywhere in it makes the line unusable.
class FrameReader {
public:
    FrameReader(int fd, DevCommUsb::ReceiveBuffer& buffer, const Deadline& deadline,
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
    term::NonBlocking nonBlocking(ttyFd);
    FrameEndWatch watch;
    bool ended = watch.feed(received_.chars + received_.next, received_.end - received_.next);
    Deadline quiet = Deadline::at(gaveUpAt_ + lateReplyQuiet);
    const Deadline stopAt = Deadline::at(gaveUpAt_ + dropLimit);
    int dropped = 0;
    Lost lost;
    for (;;) {
        const term::Got got = term::readNow(ttyFd, received_.chars, sizeof received_.chars);
        if (got.end == term::Got::DATA) {
            dropped += static_cast<int>(got.count);
            ended = watch.feed(received_.chars, static_cast<int>(got.count));
            quiet = Deadline::after(lateReplyQuiet);
            if (stopAt.passed())
                break;
            continue;
        }
        if (got.end == term::Got::END_OF_INPUT) {
            lost.endOfInput(closedLine);
            break;
        }
        if (got.end == term::Got::FAILED && got.error == EINTR)
            continue;
        if (got.end == term::Got::FAILED) {
            lost.failed(got.error);
            break;
        }
        if (ended)
            break;
        const term::Wait wait = term::waitFor(ttyFd, POLLIN, stopAt.earlier(quiet));
        if (wait == term::Wait::FAILED)
            lost.failed(errno);
        if (wait != term::Wait::READY)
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
    gaveUpAt_ = term::now();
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
    const Deadline deadline = Deadline::after(line::replyTime);
    Lost lost;
    if (!writeRequest(ttyFd, request, deadline, lost))
        return lost.found ? lose(lost.line, lost.error) : Exchange::TIMED_OUT;
    if (!timer.arm())
        return gaveUp(Exchange::TIMED_OUT);
    FrameReader frame(ttyFd, received_, deadline, reply, replyLimit, lost);
    Exchange outcome = frame.collect();
    if (outcome == Exchange::LINE_GONE)
        return lose(lost.line, lost.error);
    return outcome == Exchange::REPLY ? outcome : gaveUp(outcome);
}
