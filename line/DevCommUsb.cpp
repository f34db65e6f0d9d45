// Serial link to the gateway: opening, configuring and giving back the
// terminal line, and the request/reply exchange with its reply timer.
#include "DevCommUsb.h"

#include "DevicePath.h"
#include "Report.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

namespace {

speed_t speedConstant(int baudRate) {
    switch (baudRate) {
    case 600: return B600;
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
    case 460800: return B460800;
    case 576000: return B576000;
    case 921600: return B921600;
    default: return B115200;
    }
}

// Parities 3 and 4 are not offered; they fall back to 8 bits, no parity.
tcflag_t characterSize(int dataBits, int parity) {
    switch (dataBits) {
    case 5: return CS5;
    case 6: return CS6;
    case 7: return (parity == 3 || parity == 4) ? CS8 : CS7;
    default: return CS8;
    }
}

// Everything not named here (speed bits, HUPCL, ...) keeps its value.
tcflag_t controlFlags(tcflag_t base, int dataBits, int parity, int stopBits) {
    tcflag_t flags = base & ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    flags |= characterSize(dataBits, parity) | CREAD | CLOCAL;
    if (parity == 1)
        flags |= PARENB | PARODD;
    else if (parity == 2)
        flags |= PARENB;
    if (stopBits == 2)
        flags |= CSTOPB;
    return flags;
}

void makeRaw(struct termios& settings, int baudRate, int dataBits, int parity,
             int stopBits, bool xonXoff) {
    speed_t speed = speedConstant(baudRate);
    cfsetospeed(&settings, speed);
    cfsetispeed(&settings, speed);
    settings.c_cflag = controlFlags(settings.c_cflag, dataBits, parity, stopBits);
    settings.c_lflag = 0;
    settings.c_oflag = 0;
    settings.c_iflag = xonXoff ? (IGNBRK | IXON | IXOFF) : IGNBRK;
    settings.c_cc[VTIME] = 1;
    settings.c_cc[VMIN] = 1;
}

void applySettings(int fd, const struct termios& settings) {
    if (tcsetattr(fd, TCSANOW, &settings) == -1)
        reportSystemError(Trouble::NOTE, "CommChannel::setNewSettings(): tcsetattr()");
}

// A failed read leaves the word at 0, so RTS is then asked for alone.
void raiseRts(int fd) {
    int modemLines = 0;
    ioctl(fd, TIOCMGET, &modemLines);
    modemLines |= TIOCM_RTS;
    ioctl(fd, TIOCMSET, &modemLines);
}

struct timespec after(struct timespec at, long millis) {
    at.tv_nsec += millis * 1000000L;
    at.tv_sec += at.tv_nsec / 1000000000L;
    at.tv_nsec %= 1000000000L;
    return at;
}

struct timespec fromNow(long millis) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return after(now, millis);
}

// Rounded up, so that a wait never ends before the deadline.
int millisUntil(const struct timespec& deadline) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    long long left = (deadline.tv_sec - now.tv_sec) * 1000000000LL +
                     (deadline.tv_nsec - now.tv_nsec);
    if (left <= 0)
        return 0;
    return static_cast<int>((left + 999999) / 1000000);
}

void sleepMillis(long millis) {
    struct timespec pause = {millis / 1000, (millis % 1000) * 1000000L};
    while (nanosleep(&pause, &pause) == -1 && errno == EINTR) {
    }
}

// Another program's action on the line takes well under a second; one that
// holds it longer is not going to let go soon.
const long lockWaitMillis = 2000;
const long lockRetryMillis = 10;

[[noreturn]] void failOpening(const char* devicePath) {
    int openError = errno;
    lineUnusable(openError, "CommChannel::openChannel(\"%s\"): %s", devicePath,
                 strerror(openError));
}

}  // namespace

DevCommUsb::DevCommUsb() : DevCommUsb(gatewayDevicePath) {}

DevCommUsb::DevCommUsb(const char* devicePath)
    : ttyFd(-1), savedSettings(), devicePath(devicePath), baudRate(0),
      dataBits(0), stopBits(0), savedSerialFlags(0), serialFlagsChanged(false),
      received_(), replyMayFollow_(false), gaveUpAt_() {
    resetAttributes();
    openChannel();
}

DevCommUsb::~DevCommUsb() {
    if (ttyFd != -1)
        closeChannel();
}

void DevCommUsb::resetAttributes() {
    baudRate = 115200;
    dataBits = 8;
    stopBits = 1;
    ttyFd = -1;
}

int DevCommUsb::openChannel() {
    // Opening anew over an open line would lose the settings it had before
    // this channel touched it, so they go back first.
    if (ttyFd != -1)
        closeChannel();
    // O_NOCTTY: a panel started without a terminal would otherwise take the
    // line for its own, and the line's hangup would end it by SIGHUP.
    ttyFd = open(devicePath, O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (ttyFd < 0)
        failOpening(devicePath);
    // Before anything is flushed or saved: the settings of a line another
    // program is using are that program's, not the line's own.
    if (!lockLine()) {
        report(Trouble::LINE_BUSY, -1, "line busy: another program is using %s", devicePath);
        close(ttyFd);
        ttyFd = -1;
        return -1;
    }
    received_.next = received_.end = 0;
    replyMayFollow_ = false;
    tcflush(ttyFd, TCIOFLUSH);
    int statusFlags = fcntl(ttyFd, F_GETFL, 0);
    fcntl(ttyFd, F_SETFL, statusFlags & ~O_NONBLOCK);
    if (tcgetattr(ttyFd, &savedSettings) == -1) {
        lineUnusableSystemError("CommChannel::CommChannel(): tcgetattr()");
    }
    setNewSettings(baudRate, dataBits, 0, stopBits, false, false);
    requestLowLatency();
    return 0;
}

// The advisory lock serial tools take on the line they use; a holder is
// waited for a while. A system without such locks leaves the line unlocked.
bool DevCommUsb::lockLine() {
    struct timespec giveUp = fromNow(lockWaitMillis);
    for (;;) {
        if (flock(ttyFd, LOCK_EX | LOCK_NB) == 0)
            return true;
        if (errno == EINTR)
            continue;
        if (errno != EWOULDBLOCK) {
            reportSystemError(Trouble::NOTE, "CommChannel::openChannel(): flock()");
            return true;
        }
        if (millisUntil(giveUp) == 0)
            return false;
        sleepMillis(lockRetryMillis);
    }
}

int DevCommUsb::setNewSettings(int baudRate, int dataBits, int parity,
                               int stopBits, bool xonXoff, bool rtsCts) {
    struct termios settings;
    if (tcgetattr(ttyFd, &settings) == -1) {
        reportSystemError(Trouble::NOTE, "CommChannel::setNewSettings(): tcgetattr()");
        memset(&settings, 0, sizeof settings);
    }
    makeRaw(settings, baudRate, dataBits, parity, stopBits, xonXoff);
    applySettings(ttyFd, settings);
    raiseRts(ttyFd);

    // Flow control goes on top of what the driver accepted in the first pass.
    struct termios accepted;
    if (tcgetattr(ttyFd, &accepted) == -1)
        reportSystemError(Trouble::NOTE, "CommChannel::setNewSettings(): tcgetattr()");
    else
        settings = accepted;
    if (rtsCts)
        settings.c_cflag |= CRTSCTS;
    else
        settings.c_cflag &= ~CRTSCTS;
    applySettings(ttyFd, settings);
    return 0;
}

void DevCommUsb::closeChannel() {
    // The line is not given up while a reply to this channel may still come:
    // it would reach whoever opens the line next.
    if (ttyFd != -1)
        dropLateReply();
    if (tcsetattr(ttyFd, TCSANOW, &savedSettings) == -1) {
        reportSystemError(Trouble::NOTE, "DevCommUsb::~DevCommUsb(): tcsetattr()");
        if (ttyFd == -1)
            return;
    }
    restoreSerialFlags();
    int closed = close(ttyFd);
    // Linux releases the descriptor even when close reports an error; keeping
    // the number would let a later close hit whatever reuses it.
    ttyFd = -1;
    received_.next = received_.end = 0;
    if (closed == -1)
        reportSystemError(Trouble::NOTE, "DevCommUsb::~DevCommUsb(): close()");
}

// USB adapters otherwise hold received characters back for milliseconds;
// drivers without the request (a pseudo-terminal among them) are left as
// they are.
void DevCommUsb::requestLowLatency() {
    struct serial_struct serial;
    serialFlagsChanged = false;
    if (ioctl(ttyFd, TIOCGSERIAL, &serial) == -1)
        return;
    if (serial.flags & ASYNC_LOW_LATENCY)
        return;
    savedSerialFlags = serial.flags;
    serial.flags |= ASYNC_LOW_LATENCY;
    if (ioctl(ttyFd, TIOCSSERIAL, &serial) == 0)
        serialFlagsChanged = true;
}

void DevCommUsb::restoreSerialFlags() {
    if (!serialFlagsChanged)
        return;
    struct serial_struct serial;
    if (ioctl(ttyFd, TIOCGSERIAL, &serial) == 0) {
        serial.flags = savedSerialFlags;
        ioctl(ttyFd, TIOCSSERIAL, &serial);
    }
    serialFlagsChanged = false;
}

volatile bool alarmOn = false;

static void alarmCk(int signalNumber) {
    if (signalNumber == SIGALRM)
        alarmOn = true;
}

// How the exchange keeps to its 100 ms whenever the timer fires:
// - one CLOCK_MONOTONIC deadline, taken just before the request is written,
//   bounds the write and the reply alike: the write goes out without
//   blocking, waiting for room only until the deadline;
// - the signal still interrupts a blocked wait (no SA_RESTART), and alarmOn
//   tells that interruption from a line error;
// - every wait for input is also a poll bounded by the time left until the
//   deadline, and the deadline is checked again before each read from the
//   line, so an expiry that lands between two reads, or while characters
//   keep coming, still ends the exchange, as an expiry does: false and no
//   message;
// - the timer is disarmed on every return (TimerStop), so no expiry outlives
//   its exchange to interrupt the main loop or the next request's write, and
//   alarmOn is cleared after each arming, so an old flag counts for nothing.
// Before that deadline starts, the remains of a reply that an earlier
// exchange gave up on are dropped, within their own bound (dropLateReply).
namespace {

const long replyMillis = 100;

// A reply that comes after its exchange gave up is dropped if it starts
// within this long after it, or after the last character that came, ...
const long lateReplyMillis = 70;
// ... however long characters keep coming.
const long dropLimitMillis = 150;

const char* const closedLine = "DevCommUsb: comm channel seems to be closed, try again?";

// Stops the process's reply timer when the exchange returns, however it does.
struct TimerStop {
    ~TimerStop() {
        struct itimerval stopped = {{0, 0}, {0, 0}};
        setitimer(ITIMER_REAL, &stopped, nullptr);
    }
};

// Non-blocking I/O for as long as it lives: the write and the dropping of a
// late reply must never wait longer than their bounds.
class NonBlocking {
public:
    explicit NonBlocking(int fd) : fd_(fd), flags_(fcntl(fd, F_GETFL, 0)) {
        if (flags_ != -1 && !(flags_ & O_NONBLOCK))
            fcntl(fd_, F_SETFL, flags_ | O_NONBLOCK);
    }
    ~NonBlocking() {
        if (flags_ != -1 && !(flags_ & O_NONBLOCK))
            fcntl(fd_, F_SETFL, flags_);
    }

private:
    int fd_;
    int flags_;
};

[[noreturn]] void lineFailure() {
    lineUnusableSystemError("Comm channel");
}

// Waits until the line is ready for events or the deadline passes; false
// when the time is up, or when replyTimer is set and the reply timer expired.
// Any other signal does not end the wait.
bool waitFor(int fd, short events, const struct timespec& deadline, bool replyTimer) {
    for (;;) {
        int waitMillis = millisUntil(deadline);
        if (waitMillis == 0)
            return false;
        struct pollfd line = {fd, events, 0};
        int ready = poll(&line, 1, waitMillis);
        if (ready > 0)
            return true;
        if (ready < 0 && errno != EINTR)
            lineFailure();
        if (ready < 0 && replyTimer && alarmOn)
            return false;
    }
}

// The whole request, or a report of how much of it went out. The reply
// timer is not armed yet, so an interruption here is another signal's and
// the write goes on. A line that has gone away ends the process.
bool writeRequest(int fd, const char* request, const struct timespec& deadline) {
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
        if (n < 0 && errno == EIO)
            lineFailure();
        refused = n < 0 && errno != EAGAIN;
        if (refused || !waitFor(fd, POLLOUT, deadline, false))
            break;
    }
    if (sent == length)
        return true;
    // What did not go out in time is abandoned; none of it may leave later.
    tcflush(fd, TCOFLUSH);
    report(Trouble::WRITE_FAILED, -1,
           "DevCommUsb: failed writing to comm channel should send %d, sent %d", length,
           refused && sent == 0 ? -1 : sent);
    return false;
}

// No flags: a read that the signal interrupts fails with EINTR instead of
// being restarted.
bool installAlarmHandler() {
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = alarmCk;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    if (sigaction(SIGALRM, &action, nullptr) == 0)
        return true;
    reportSystemError(Trouble::NOTE, "error on registering the signal function (KW)");
    return false;
}

bool armReplyTimer() {
    struct itimerval timer = {{0, 0}, {0, replyMillis * 1000}};
    int result = setitimer(ITIMER_REAL, &timer, nullptr);
    if (result == 0)
        return true;
    report(Trouble::NOTE, -1, "setitimer returned %d", result);
    reportSystemError(Trouble::NOTE, "error on registering the time interval for interruption (KW)");
    return false;
}

enum ReadResult { GOT_CHAR, END_OF_INPUT, EXPIRED };

// One character at a time from the channel's buffer, which is refilled by
// one read of whatever is waiting, no later than the deadline.
class LineReader {
public:
    LineReader(int fd, DevCommUsb::ReceiveBuffer& buffer, const struct timespec& deadline)
        : fd_(fd), buffer_(buffer), deadline_(deadline) {}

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
        if (!waitFor(fd_, POLLIN, deadline_, true))
            return EXPIRED;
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
        lineFailure();
    }

    int fd_;
    DevCommUsb::ReceiveBuffer& buffer_;
    const struct timespec& deadline_;
};

// Collects one frame into the caller's buffer: '%', body, '&', checksum.
// The line ending anywhere in it makes the line unusable.
class FrameReader {
public:
    FrameReader(int fd, DevCommUsb::ReceiveBuffer& buffer, const struct timespec& deadline,
                char* reply, int replyLimit)
        : reply_(reply), bodyLimit_(replyLimit - 2), buffer_(buffer),
          line_(fd, buffer, deadline) {}

    bool collect() {
        return huntStart() && readBody() && readChecksum() && checkSize();
    }

private:
    bool huntStart() {
        char c;
        for (;;) {
            ReadResult result = line_.next(&c);
            if (result == EXPIRED)
                return false;
            if (result == END_OF_INPUT)
                lineUnusable(0, "%s", closedLine);
            if (c == '%')
                break;
        }
        reply_[0] = '%';
        length_ = 1;
        return true;
    }

    bool readBody() {
        char c;
        for (;;) {
            if (length_ >= bodyLimit_)
                return invalid("frame size exceeds maximum allowed for the asked instruction");
            ReadResult result = line_.next(&c);
            if (result == EXPIRED)
                return false;
            if (result == END_OF_INPUT)
                lineUnusable(0, "DevCommUsb: comm channel seems to be closed => INVALID PACKET READ");
            if (c == '%')
                return invalid("invalid start of frame read");
            if (c == '&')
                break;
            reply_[length_++] = c;
        }
        reply_[length_++] = '&';
        return true;
    }

    bool readChecksum() {
        for (int i = 0; i < 2; ++i) {
            char c;
            ReadResult result = line_.next(&c);
            if (result == EXPIRED)
                return false;
            if (result == END_OF_INPUT)
                lineUnusable(0, "%s", closedLine);
            // Judged before the frame is complete in the caller's buffer,
            // which a failed exchange never fills.
            if (i == 1 && !alone())
                return false;
            reply_[length_++] = c;
        }
        reply_[length_] = '\0';
        return true;
    }

    bool checkSize() {
        if (length_ % 2 != 0 || length_ < bodyLimit_) {
            report(Trouble::NOTE, -1, "DevCommUsb: frame: %s", reply_);
            report(Trouble::NOTE, -1, "DevCommUsb: invalid frame size %d", length_);
        }
        return true;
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

    bool invalid(const char* why) {
        report(Trouble::BAD_REPLY, -1, "DevCommUsb: %s => INVALID PACKET READ", why);
        return false;
    }

    char* reply_;
    int bodyLimit_;
    const DevCommUsb::ReceiveBuffer& buffer_;
    LineReader line_;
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
        if (got == 0)
            lineUnusable(0, "%s", closedLine);
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN)
            lineFailure();
        if (ended)
            break;
        const struct timespec& until = millisUntil(stopAt) < millisUntil(quietUntil)
                                           ? stopAt : quietUntil;
        if (!waitFor(ttyFd, POLLIN, until, false))
            break;
    }
    received_.next = received_.end = 0;
    // Told, so that a gateway that answers too late is not taken for a dead one.
    if (dropped > 0)
        report(Trouble::LATE_REPLY, -1,
               "DevCommUsb: dropped %d characters that came after the reply timer", dropped);
}

bool DevCommUsb::gaveUp() {
    replyMayFollow_ = true;
    clock_gettime(CLOCK_MONOTONIC, &gaveUpAt_);
    return false;
}

bool DevCommUsb::txRx(const char* request, char* reply, int replyLimit) {
    // A line that could not be taken sends nothing.
    if (ttyFd == -1)
        return false;
    TimerStop timerStop;
    dropLateReply();
    const struct timespec deadline = fromNow(replyMillis);
    {
        NonBlocking nonBlocking(ttyFd);
        if (!writeRequest(ttyFd, request, deadline))
            return false;
    }
    if (!installAlarmHandler() || !armReplyTimer())
        return gaveUp();
    alarmOn = false;
    FrameReader frame(ttyFd, received_, deadline, reply, replyLimit);
    return frame.collect() || gaveUp();
}
