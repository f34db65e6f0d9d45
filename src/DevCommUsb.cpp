// Serial link to the gateway: opening, configuring and giving back the
// terminal line, and the request/reply exchange with its reply timer.
#include "DevCommUsb.h"

#include "Report.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

namespace {

const char* const gatewayDevicePath = "/dev/ttyUSB0";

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

[[noreturn]] void failOpening(const char* devicePath) {
    int openError = errno;
    lineUnusable(openError, "CommChannel::openChannel(\"%s\"): %s", devicePath,
                 strerror(openError));
}

}  // namespace

DevCommUsb::DevCommUsb() : DevCommUsb(gatewayDevicePath) {}

DevCommUsb::DevCommUsb(const char* devicePath)
    : ttyFd(-1), savedSettings(), devicePath(devicePath), baudRate(0),
      dataBits(0), stopBits(0), savedSerialFlags(0), serialFlagsChanged(false) {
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
    // A failed close has been reported; the old descriptor must not leak.
    if (ttyFd != -1) {
        close(ttyFd);
        ttyFd = -1;
    }
    ttyFd = open(devicePath, O_RDWR | O_NONBLOCK);
    if (ttyFd < 0)
        failOpening(devicePath);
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
    if (tcsetattr(ttyFd, TCSANOW, &savedSettings) == -1) {
        reportSystemError(Trouble::NOTE, "DevCommUsb::~DevCommUsb(): tcsetattr()");
        return;
    }
    restoreSerialFlags();
    int closed = close(ttyFd);
    // Linux releases the descriptor even when close reports an error; keeping
    // the number would let a later close hit whatever reuses it.
    ttyFd = -1;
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
// - the signal still interrupts a blocked wait (no SA_RESTART), and alarmOn
//   tells that interruption from a line error;
// - every wait for input is also a poll bounded by the time left until a
//   CLOCK_MONOTONIC deadline taken when the timer is armed, and the deadline
//   is checked again before each read of characters already waiting, so an
//   expiry that lands between two reads, or while characters keep coming,
//   still ends the exchange, as an expiry does: false and no message;
// - the timer is disarmed on every return (TimerStop), so no expiry outlives
//   its exchange to interrupt the main loop or the next request's write, and
//   alarmOn is cleared after each arming, so an old flag counts for nothing.
namespace {

const long replyMillis = 100;

// Stops the process's reply timer when the exchange returns, however it does.
struct TimerStop {
    ~TimerStop() {
        struct itimerval stopped = {{0, 0}, {0, 0}};
        setitimer(ITIMER_REAL, &stopped, nullptr);
    }
};

struct timespec deadlineFromNow() {
    struct timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_nsec += replyMillis * 1000000L;
    deadline.tv_sec += deadline.tv_nsec / 1000000000L;
    deadline.tv_nsec %= 1000000000L;
    return deadline;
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

bool writeRequest(int fd, const char* request) {
    int length = static_cast<int>(strlen(request));
    int sent = static_cast<int>(write(fd, request, length));
    if (sent == length)
        return true;
    report(Trouble::GATEWAY_TIMEOUT, -1,
           "DevCommUsb: failed writing to comm channel should send %d, sent %d", length, sent);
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

[[noreturn]] void lineFailure() {
    lineUnusableSystemError("Comm channel");
}

enum ReadResult { GOT_CHAR, END_OF_INPUT, EXPIRED };

// Waits until the line has input or the deadline passes; returns how many
// characters are waiting (at least 1, so that a hang-up is read as such),
// or 0 when the exchange's time is up.
int waitForInput(int fd, const struct timespec& deadline) {
    for (;;) {
        int waitMillis = millisUntil(deadline);
        if (waitMillis == 0)
            return 0;
        struct pollfd line = {fd, POLLIN, 0};
        int ready = poll(&line, 1, waitMillis);
        if (ready == 0)
            continue;
        if (ready < 0) {
            if (errno != EINTR)
                lineFailure();
            if (alarmOn)
                return 0;
            continue;  // another signal: wait out the time that is left
        }
        int waiting = 0;
        if (ioctl(fd, FIONREAD, &waiting) == -1 || waiting < 1)
            waiting = 1;
        return waiting;
    }
}

// One character by one read, waiting no later than the deadline. Characters
// already waiting are read without another poll, so a burst costs one wait;
// the deadline is still checked before every read.
class LineReader {
public:
    LineReader(int fd, const struct timespec& deadline) : fd_(fd), deadline_(deadline) {}

    ReadResult next(char* c) {
        if (waiting_ > 0 && millisUntil(deadline_) == 0)
            return EXPIRED;
        if (waiting_ == 0)
            waiting_ = waitForInput(fd_, deadline_);
        if (waiting_ == 0)
            return EXPIRED;
        --waiting_;
        ssize_t got = read(fd_, c, 1);
        if (got == 1)
            return GOT_CHAR;
        waiting_ = 0;
        if (got == 0)
            return END_OF_INPUT;
        if (alarmOn)
            return EXPIRED;
        lineFailure();
    }

private:
    int fd_;
    const struct timespec& deadline_;
    int waiting_ = 0;
};

// Collects one frame into the caller's buffer: '%', body, '&', checksum.
class FrameReader {
public:
    FrameReader(int fd, char* reply, int replyLimit)
        : reply_(reply), bodyLimit_(replyLimit - 2), deadline_(deadlineFromNow()),
          line_(fd, deadline_) {}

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
            if (result == END_OF_INPUT) {
                lineUnusable(0, "DevCommUsb: comm channel seems to be closed, try again?");
            }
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
                return invalid("comm channel seems to be closed");
            if (c == '%')
                return invalid("invalid start of frame read");
            if (c == '&')
                break;
            reply_[length_++] = c;
        }
        reply_[length_++] = '&';
        return true;
    }

    // A missing checksum character is left for the size check to report.
    bool readChecksum() {
        for (int i = 0; i < 2; ++i) {
            char c;
            ReadResult result = line_.next(&c);
            if (result == EXPIRED)
                return false;
            if (result == GOT_CHAR)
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

    bool invalid(const char* why) {
        report(Trouble::BAD_REPLY, -1, "DevCommUsb: %s => INVALID PACKET READ", why);
        return false;
    }

    char* reply_;
    int bodyLimit_;
    struct timespec deadline_;
    LineReader line_;
    int length_ = 0;
};

}  // namespace

bool DevCommUsb::txRx(const char* request, char* reply, int replyLimit) {
    TimerStop timerStop;
    if (!writeRequest(ttyFd, request))
        return false;
    if (!installAlarmHandler())
        return false;
    if (!armReplyTimer())
        return false;
    FrameReader frame(ttyFd, reply, replyLimit);  // the deadline starts here
    alarmOn = false;
    return frame.collect();
}
