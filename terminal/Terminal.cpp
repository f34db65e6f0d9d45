// Raw mode, and a terminal's life from opening to giving it back.
#include "Terminal.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/serial.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cmath>

namespace term {

namespace {

// A UART copes with a few per cent between the two ends' rates; a driver
// that gets no closer than this to the rate asked for has not set it.
constexpr double kRateTolerance = 0.02;

// Fails on an unreadable (-1) or unknown (0) rate. For 115200 the margin is 2304, so 113000 passes
// and 112000 does not.
bool rateTaken(int fd, long asked) {
    long actual = rate(fd);
    return actual > 0 && std::fabs(static_cast<double>(actual - asked)) <=
                             kRateTolerance * static_cast<double>(asked);
}

}  // namespace

// The modes go in before the rate, because tcsetattr would put back the rate held in base. A
// result of RATE_REFUSED or RATE_NOT_TAKEN therefore leaves the terminal already raw.
Raw setRaw(int fd, const struct termios& base, long baud) {
    struct termios tio = base;
    cfmakeraw(&tio);
    tio.c_cflag &= ~(CSIZE | CSTOPB | PARENB | CRTSCTS);
    // CLOCAL ignores the modem control lines, so a cable without carrier still works; CREAD
    // enables the receiver.
    tio.c_cflag |= CS8 | CLOCAL | CREAD;
    tio.c_iflag &= ~(IXON | IXOFF | IXANY);
    // VMIN 1 with O_NONBLOCK: no input reads as EAGAIN, a hangup as 0.
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    if (tcsetattr(fd, TCSANOW, &tio) != 0)
        return Raw::REFUSED;
    if (!setRate(fd, baud))
        return Raw::RATE_REFUSED;
    // A successful ioctl does not prove the rate, so it is read back.
    return rateTaken(fd, baud) ? Raw::SET : Raw::RATE_NOT_TAKEN;
}

Raw setRaw(int fd, long baud) {
    struct termios base;
    if (tcgetattr(fd, &base) != 0)
        return Raw::NOT_READ;
    return setRaw(fd, base, baud);
}

// The terminal held before is given back first, so it is gone even when the new open fails.
bool Terminal::open(const std::string& path, int flags) {
    if (fd_ >= 0)
        giveBack();
    // O_NOCTTY keeps the line from becoming the process's controlling terminal; O_NONBLOCK keeps
    // open from waiting for carrier.
    fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | flags);
    if (fd_ < 0) {
        fd_ = -1;
        return false;
    }
    settingsSaved_ = false;
    lowLatency_ = serialFlagsChanged_ = false;
    return true;
}

Terminal::Lock Terminal::tryLock() {
    for (;;) {
        if (flock(fd_, LOCK_EX | LOCK_NB) == 0)
            return Lock::TAKEN;
        if (errno == EINTR)
            continue;
        // HELD means that another open of the same file has the lock, even one in this process.
        // Closing the descriptor lets the lock go.
        return errno == EWOULDBLOCK ? Lock::HELD : Lock::FAILED;
    }
}

void Terminal::discard(int queue) {
    tcflush(fd_, queue);
}

void Terminal::setBlocking(bool blocking) {
    int flags = fcntl(fd_, F_GETFL, 0);
    fcntl(fd_, F_SETFL, blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK);
}

bool Terminal::saveSettings() {
    settingsSaved_ = tcgetattr(fd_, &saved_) == 0;
    return settingsSaved_;
}

Raw Terminal::setRaw(long baud) {
    // Builds on saved_, so saveSettings must have succeeded first. Repeated calls start from the
    // same base and do not pile up changes.
    return term::setRaw(fd_, saved_, baud);
}

// Drivers without the request (a pseudo-terminal among them) are left as
// they are.
bool Terminal::requestLowLatency() {
    struct serial_struct serial;
    serialFlagsChanged_ = false;
    lowLatency_ = false;
    if (ioctl(fd_, TIOCGSERIAL, &serial) != 0)
        return false;
    // Already on before this call: serialFlagsChanged_ stays false, so giving back leaves the flag
    // on.
    if (serial.flags & ASYNC_LOW_LATENCY) {
        lowLatency_ = true;
        return true;
    }
    savedSerialFlags_ = serial.flags;
    serial.flags |= ASYNC_LOW_LATENCY;
    if (ioctl(fd_, TIOCSSERIAL, &serial) != 0)
        return false;
    // Marked before the check below, so the old flags are restored even if the driver accepted the
    // request but did not keep the flag.
    serialFlagsChanged_ = true;
    lowLatency_ = ioctl(fd_, TIOCGSERIAL, &serial) == 0 && (serial.flags & ASYNC_LOW_LATENCY);
    return lowLatency_;
}

void Terminal::restoreLowLatency() {
    if (!serialFlagsChanged_)
        return;
    struct serial_struct serial;
    // Reads the structure afresh so that only the flags go back, with the other fields as they are
    // now.
    if (ioctl(fd_, TIOCGSERIAL, &serial) == 0) {
        serial.flags = savedSerialFlags_;
        ioctl(fd_, TIOCSSERIAL, &serial);
    }
    serialFlagsChanged_ = false;
}

// Settings and serial flags need the open descriptor, so close comes last. A failed step is
// recorded, or passed over for the serial flags, and does not stop the next.
Terminal::GivenBack Terminal::giveBack() {
    GivenBack given;
    if (fd_ < 0) {
        given.settingsError = EBADF;
        return given;
    }
    if (settingsSaved_ && tcsetattr(fd_, TCSANOW, &saved_) != 0)
        given.settingsError = errno;
    restoreLowLatency();
    if (::close(fd_) != 0)
        given.closeError = errno;
    // Cleared even when close failed: Linux has freed the number by then, and a second close could
    // hit another file.
    fd_ = -1;
    settingsSaved_ = false;
    lowLatency_ = false;
    return given;
}

// Closes without restoring anything: the terminal keeps its present modes, rate and serial flags,
// unlike with giveBack.
void Terminal::release() {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    settingsSaved_ = false;
    lowLatency_ = serialFlagsChanged_ = false;
}

}  // namespace term
