#include "BusLine.h"

#include "CustomBaud.h"
#include "StopSignals.h"

#include <fcntl.h>
#include <linux/major.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace gateway {

namespace {

struct Speed {
    long baud;
    speed_t constant;
};

// Every rate Linux's termios has a constant for, from 9600 up.
const Speed kSpeeds[] = {
    {9600, B9600}, {19200, B19200}, {38400, B38400}, {57600, B57600}, {115200, B115200},
    {230400, B230400}, {460800, B460800}, {500000, B500000}, {576000, B576000},
    {921600, B921600}, {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
    {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000},
    {4000000, B4000000},
};

// A UART copes with a few per cent between the two ends' rates; a driver
// that gets no closer than this to the rate asked for has not set it.
constexpr double kRateTolerance = 0.02;

// How often to look whether written bytes have left: a few bytes' time at
// the usual rates.
constexpr double kSentPoll = 50e-6;

const Speed* findSpeed(long baud)
{
    for (const Speed& s : kSpeeds)
        if (s.baud == baud)
            return &s;
    return nullptr;
}

std::string systemError(const std::string& what)
{
    return what + ": " + std::strerror(errno);
}

// The latency timer of a USB serial adapter whose driver shows one (FTDI's),
// in milliseconds, or -1.
int sysfsLatencyTimer(const std::string& path)
{
    char* real = realpath(path.c_str(), nullptr);
    if (!real)
        return -1;
    std::string name = real;
    std::free(real);
    name = name.substr(name.rfind('/') + 1);
    std::ifstream in("/sys/class/tty/" + name + "/device/latency_timer");
    int ms = -1;
    if (!(in >> ms))
        return -1;
    return ms;
}

// A pseudo-terminal's slave named by its own path, not through a link.
bool namesPseudoTerminal(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode) &&
           major(st.st_rdev) >= UNIX98_PTY_SLAVE_MAJOR &&
           major(st.st_rdev) < UNIX98_PTY_SLAVE_MAJOR + UNIX98_PTY_MAJOR_COUNT;
}

}  // namespace

bool BusLine::open(const std::string& path, long baud, std::string& error)
{
    path_ = path;
    bool absent = false;
    return take(baud, error, absent);
}

bool BusLine::take(long baud, std::string& error, bool& absent)
{
    fd_ = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) {
        absent = errno == ENOENT || errno == ENODEV || errno == ENXIO;
        error = systemError("cannot open the bus line " + path_);
        return false;
    }
    if (!isatty(fd_)) {
        error = "the bus line " + path_ + " is no terminal";
        release();
        return false;
    }
    if (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        error = errno == EWOULDBLOCK ? "the bus line " + path_ + " is in use by another program"
                                     : systemError("cannot lock the bus line " + path_);
        release();
        return false;
    }
    if (tcgetattr(fd_, &saved_) != 0) {
        error = systemError("cannot read the settings of " + path_);
        release();
        return false;
    }
    if (!configure(baud, error)) {
        restore();
        release();
        return false;
    }
    pseudoTerminal_ = namesPseudoTerminal(path_);
    lowLatency_ = false;
    requestLowLatency();
    findLatency();
    tcflush(fd_, TCIOFLUSH);
    gone_ = false;
    return true;
}

// Raw 8N1 without flow control; reads return at once with what is there.
bool BusLine::configure(long baud, std::string& error)
{
    struct termios tio = saved_;
    cfmakeraw(&tio);
    tio.c_cflag &= ~(CSIZE | CSTOPB | PARENB | CRTSCTS);
    tio.c_cflag |= CS8 | CLOCAL | CREAD;
    tio.c_iflag &= ~(IXON | IXOFF | IXANY);
    // VMIN 1 with O_NONBLOCK: no input reads as EAGAIN, a hangup as 0.
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    const Speed* speed = findSpeed(baud);
    if (speed) {
        cfsetispeed(&tio, speed->constant);
        cfsetospeed(&tio, speed->constant);
    }
    if (tcsetattr(fd_, TCSANOW, &tio) != 0) {
        error = systemError("cannot configure " + path_);
        return false;
    }
    if (!speed && !setCustomBaud(fd_, baud)) {
        error = systemError("cannot set " + path_ + " to " + std::to_string(baud) + " baud");
        return false;
    }
    struct termios now;
    long actual = customBaud(fd_);
    bool taken = speed ? tcgetattr(fd_, &now) == 0 && cfgetospeed(&now) == speed->constant
                       : actual > 0 && std::fabs(static_cast<double>(actual - baud)) <=
                                           kRateTolerance * static_cast<double>(baud);
    if (!taken) {
        error = "the bus line " + path_ + " cannot be set to " + std::to_string(baud) + " baud";
        return false;
    }
    baud_ = baud;
    return true;
}

// USB adapters otherwise hold received bytes back for milliseconds; drivers
// without the request (a pseudo-terminal among them) are left as they are.
void BusLine::requestLowLatency()
{
    struct serial_struct serial;
    if (ioctl(fd_, TIOCGSERIAL, &serial) != 0)
        return;
    if (serial.flags & ASYNC_LOW_LATENCY) {
        lowLatency_ = true;
        return;
    }
    savedSerialFlags_ = serial.flags;
    serial.flags |= ASYNC_LOW_LATENCY;
    if (ioctl(fd_, TIOCSSERIAL, &serial) == 0 && ioctl(fd_, TIOCGSERIAL, &serial) == 0) {
        serialFlagsChanged_ = true;
        lowLatency_ = (serial.flags & ASYNC_LOW_LATENCY) != 0;
    }
}

// In low-latency mode an FTDI adapter's timer runs at 1 ms whatever its
// latency_timer file says; other adapters hand bytes on within a USB frame.
void BusLine::findLatency()
{
    int timer = sysfsLatencyTimer(path_);
    if (lowLatency_) {
        latency_ = 0.001, latencySource_ = "low-latency mode";
    } else if (timer > 0) {
        latency_ = timer / 1000.0, latencySource_ = "latency_timer";
    } else {
        latency_ = 0.001, latencySource_ = "no latency timer";
    }
}

void BusLine::close()
{
    if (fd_ < 0)
        return;
    if (!gone_)
        restore();
    release();
}

void BusLine::restore()
{
    tcsetattr(fd_, TCSANOW, &saved_);
    struct serial_struct serial;
    if (serialFlagsChanged_ && ioctl(fd_, TIOCGSERIAL, &serial) == 0) {
        serial.flags = savedSerialFlags_;
        ioctl(fd_, TIOCSSERIAL, &serial);
    }
}

// Closing drops the lock.
void BusLine::release()
{
    ::close(fd_);
    fd_ = -1;
    serialFlagsChanged_ = false;
}

bool BusLine::checkError(int error)
{
    if (error == EINTR || error == EAGAIN)
        return false;
    lost(error);
    return true;
}

bool BusLine::writeAll(const uint8_t* data, size_t size, double deadline)
{
    while (size > 0 && !gone_) {
        ssize_t n = ::write(fd_, data, size);
        if (n > 0) {
            data += n, size -= static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && checkError(errno))
            return false;
        double left = deadline - monotonicNow();
        if (left <= 0 || stopRequested)
            return false;
        struct pollfd p = {fd_, POLLOUT, 0};
        struct timespec ts = toTimespec(left);
        ppoll(&p, 1, &ts, waitMask());
    }
    return size == 0;
}

// A USB adapter's driver takes a packet into its buffer at once and sends it
// when the adapter takes it; a pseudo-terminal reports nothing there.
bool BusLine::awaitSent(double deadline)
{
    for (;;) {
        int queued = 0;
        if (gone_ || ioctl(fd_, TIOCOUTQ, &queued) != 0 || queued <= 0)
            return !gone_;
        double left = deadline - monotonicNow();
        if (left <= 0 || stopRequested)
            return false;
        struct timespec ts = toTimespec(std::min(left, kSentPoll));
        ppoll(nullptr, 0, &ts, waitMask());
    }
}

void BusLine::discardOutput()
{
    if (!gone_ && tcflush(fd_, TCOFLUSH) != 0)
        checkError(errno);
}

BusLine::Read BusLine::readNow(std::vector<uint8_t>& out)
{
    Read result = Read::Timeout;
    while (!gone_) {
        uint8_t chunk[256];
        ssize_t n = ::read(fd_, chunk, sizeof chunk);
        if (n > 0) {
            out.insert(out.end(), chunk, chunk + n);
            result = Read::Data;
            continue;
        }
        if (n == 0)
            lost(EIO);
        else if (!checkError(errno))
            return result;
    }
    return Read::Gone;
}

BusLine::Read BusLine::readSome(std::vector<uint8_t>& out, double deadline)
{
    while (!gone_) {
        double left = deadline - monotonicNow();
        if (left <= 0 || stopRequested)
            return Read::Timeout;
        struct pollfd p = {fd_, POLLIN, 0};
        struct timespec ts = toTimespec(left);
        int r = ppoll(&p, 1, &ts, waitMask());
        if (r < 0 && checkError(errno))
            return Read::Gone;
        if (r <= 0)
            continue;
        uint8_t chunk[256];
        ssize_t n = ::read(fd_, chunk, sizeof chunk);
        if (n > 0) {
            out.insert(out.end(), chunk, chunk + n);
            return Read::Data;
        }
        // End of input on a terminal is a hangup: the device is gone.
        if (n == 0)
            lost(EIO);
        else
            checkError(errno);
    }
    return Read::Gone;
}

}  // namespace gateway
