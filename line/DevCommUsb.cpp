// The terminal line's life: opened, locked against other programs, flushed,
// configured and put in low-latency mode; given back with the settings it
// had and its descriptor closed.
#include "DevCommUsb.h"

#include "DevicePath.h"
#include "LineWaits.h"
#include "Report.h"

#include <errno.h>
#include <string.h>
#include <sys/ioctl.h>

namespace {

using namespace std::chrono_literals;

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

// Another program's action on the line takes well under a second; one that
// holds it longer is not going to let go soon.
const term::Duration lockWait = 2s;
const term::Duration lockRetry = 10ms;

void reportFailedCall(const char* call, int error) {
    errno = error;
    reportSystemError(Trouble::NOTE, call);
}

}  // namespace

DevCommUsb::DevCommUsb() : DevCommUsb(gatewayDevicePath) {}

DevCommUsb::DevCommUsb(const char* devicePath) : DevCommUsb(devicePath, unopened) {
    openChannel();
}

DevCommUsb::DevCommUsb(const char* devicePath, Unopened)
    : ttyFd(-1), savedSettings(), devicePath(devicePath), baudRate(0),
      dataBits(0), stopBits(0), received_(), locking_(false), lockGiveUp_(),
      gone_(false), loss_(), replyMayFollow_(false), gaveUpAt_() {
    resetAttributes();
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
    Opening opening = openStep();
    while (opening == Opening::WAITING) {
        term::pauseUntil(term::Deadline::after(lockRetry));
        opening = openStep();
    }
    return opening == Opening::OPEN ? 0 : -1;
}

Opening DevCommUsb::openStep() {
    if (!locking_ && !openDevice())
        return Opening::GONE;
    // Before anything is flushed or saved: the settings of a line another
    // program is using are that program's, not the line's own.
    switch (tryLock()) {
    case Lock::HELD:
        if (!lockGiveUp_.passed())
            return Opening::WAITING;
        report(Trouble::LINE_BUSY, -1, "line busy: another program is using %s", devicePath);
        locking_ = false;
        line_.release();
        ttyFd = -1;
        return Opening::BUSY;
    case Lock::TAKEN:
        break;
    }
    locking_ = false;
    return configure() ? Opening::OPEN : Opening::GONE;
}

bool DevCommUsb::openDevice() {
    // Opening anew over an open line would lose the settings it had before
    // this channel touched it, so they go back first.
    if (ttyFd != -1)
        closeChannel();
    gone_ = false;
    if (!line_.open(devicePath)) {
        const std::string prefix = std::string("CommChannel::openChannel(\"") + devicePath + "\")";
        lose(systemErrorLine(prefix.c_str(), errno), errno);
        return false;
    }
    ttyFd = line_.fd();
    locking_ = true;
    lockGiveUp_ = term::Deadline::after(lockWait);
    return true;
}

// The advisory lock serial tools take on the line they use. A system without
// such locks leaves the line unlocked.
DevCommUsb::Lock DevCommUsb::tryLock() {
    switch (line_.tryLock()) {
    case term::Terminal::Lock::HELD:
        return Lock::HELD;
    case term::Terminal::Lock::FAILED:
        reportSystemError(Trouble::NOTE, "CommChannel::openChannel(): flock()");
        return Lock::TAKEN;
    case term::Terminal::Lock::TAKEN:
        break;
    }
    return Lock::TAKEN;
}

// The locked line, flushed, its settings saved and then set.
bool DevCommUsb::configure() {
    received_.next = received_.end = 0;
    replyMayFollow_ = false;
    line_.discard(TCIOFLUSH);
    line_.setBlocking(true);
    if (!line_.saveSettings()) {
        // Nothing was changed yet that would have to go back.
        const int error = errno;
        line_.release();
        ttyFd = -1;
        lose(systemErrorLine("CommChannel::CommChannel(): tcgetattr()", error), error);
        return false;
    }
    savedSettings = line_.saved();
    setNewSettings(baudRate, dataBits, 0, stopBits, false, false);
    line_.requestLowLatency();
    return true;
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
    // Still waiting for another program's lock: nothing was touched.
    if (locking_) {
        locking_ = false;
        line_.release();
        ttyFd = -1;
        return;
    }
    if (gone_) {
        giveBackQuietly();
        return;
    }
    // The line is not given up while a reply to this channel may still come:
    // it would reach whoever opens the line next.
    if (ttyFd != -1)
        dropLateReply();
    if (gone_) {  // found so just now, and said so
        giveBackQuietly();
        return;
    }
    // On a closed channel the settings cannot go back, and that is said.
    const term::Terminal::GivenBack given = line_.giveBack();
    // Released even when close reports an error: keeping the number would
    // let a later close hit whatever reuses it.
    ttyFd = -1;
    received_.next = received_.end = 0;
    if (given.settingsError != 0)
        reportFailedCall("DevCommUsb::~DevCommUsb(): tcsetattr()", given.settingsError);
    if (given.closeError != 0)
        reportFailedCall("DevCommUsb::~DevCommUsb(): close()", given.closeError);
}

// A line found unusable has been reported as such; what giving it back
// meets on it (its settings refused, say) would only bury that line.
void DevCommUsb::giveBackQuietly() {
    if (ttyFd == -1)
        return;
    line_.giveBack();
    ttyFd = -1;
    received_.next = received_.end = 0;
    replyMayFollow_ = false;
}

Exchange DevCommUsb::lose(const std::string& line, int error) {
    gone_ = true;
    loss_ = LineLoss{line, error};
    reportLineUnusable(line, error);
    return Exchange::LINE_GONE;
}
