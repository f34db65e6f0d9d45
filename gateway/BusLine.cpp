#include "BusLine.h"

#include "StopSignals.h"

#include <fcntl.h>
#include <linux/major.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace gateway {

namespace {

using namespace std::chrono_literals;

// How often to look whether written bytes have left: a few bytes' time at
// the usual rates.
constexpr term::Duration kSentPoll = 50us;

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
    if (!line_.open(path_, O_CLOEXEC)) {
        absent = errno == ENOENT || errno == ENODEV || errno == ENXIO;
        error = systemError("cannot open the bus line " + path_);
        return false;
    }
    if (!isatty(line_.fd())) {
        error = "the bus line " + path_ + " is no terminal";
        line_.release();
        return false;
    }
    switch (line_.tryLock()) {
    case term::Terminal::Lock::TAKEN:
        break;
    case term::Terminal::Lock::HELD:
        error = "the bus line " + path_ + " is in use by another program";
        line_.release();
        return false;
    case term::Terminal::Lock::FAILED:
        error = systemError("cannot lock the bus line " + path_);
        line_.release();
        return false;
    }
    if (!line_.saveSettings()) {
        error = systemError("cannot read the settings of " + path_);
        line_.release();
        return false;
    }
    if (!configure(baud, error)) {
        line_.giveBack();
        return false;
    }
    pseudoTerminal_ = namesPseudoTerminal(path_);
    line_.requestLowLatency();
    findLatency();
    line_.discard(TCIOFLUSH);
    gone_ = false;
    return true;
}

// Raw 8N1 without flow control; reads return at once with what is there.
bool BusLine::configure(long baud, std::string& error)
{
    switch (line_.setRaw(baud)) {
    case term::Raw::SET:
        baud_ = baud;
        return true;
    case term::Raw::NOT_READ:
    case term::Raw::REFUSED:
        error = systemError("cannot configure " + path_);
        return false;
    case term::Raw::RATE_REFUSED:
        error = systemError("cannot set " + path_ + " to " + std::to_string(baud) + " baud");
        return false;
    case term::Raw::RATE_NOT_TAKEN:
        break;
    }
    error = "the bus line " + path_ + " cannot be set to " + std::to_string(baud) + " baud";
    return false;
}

// In low-latency mode an FTDI adapter's timer runs at 1 ms whatever its
// latency_timer file says; other adapters hand bytes on within a USB frame.
void BusLine::findLatency()
{
    int timer = sysfsLatencyTimer(path_);
    if (line_.lowLatency()) {
        latency_ = 0.001, latencySource_ = "low-latency mode";
    } else if (timer > 0) {
        latency_ = timer / 1000.0, latencySource_ = "latency_timer";
    } else {
        latency_ = 0.001, latencySource_ = "no latency timer";
    }
}

// The settings went with a device that went away; closing drops the lock.
void BusLine::close()
{
    if (!line_.isOpen())
        return;
    if (gone_)
        line_.release();
    else
        line_.giveBack();
}

bool BusLine::checkError(int error)
{
    if (error == EINTR || error == EAGAIN)
        return false;
    lost(error);
    return true;
}

bool BusLine::writeAll(const uint8_t* data, size_t size, const term::Deadline& deadline)
{
    if (gone_)
        return size == 0;
    term::WriteRules rules;
    rules.signals = stoppable();
    term::Written written = term::writeAll(line_.fd(), data, size, deadline, rules);
    if (written.end == term::Written::REFUSED)
        checkError(written.error);
    return written.end == term::Written::ALL;
}

// A USB adapter's driver takes a packet into its buffer at once and sends it
// when the adapter takes it; a pseudo-terminal reports nothing there.
bool BusLine::awaitSent(const term::Deadline& deadline)
{
    for (;;) {
        int queued = 0;
        if (gone_ || ioctl(line_.fd(), TIOCOUTQ, &queued) != 0 || queued <= 0)
            return !gone_;
        if (deadline.passed() || stopRequested)
            return false;
        sleepUntil(deadline.earlier(term::Deadline::after(kSentPoll)));
    }
}

void BusLine::discardOutput()
{
    if (!gone_ && tcflush(line_.fd(), TCOFLUSH) != 0)
        checkError(errno);
}

BusLine::Read BusLine::readNow(std::vector<uint8_t>& out)
{
    Read result = Read::Timeout;
    while (!gone_) {
        uint8_t chunk[256];
        term::Got got = term::readNow(line_.fd(), chunk, sizeof chunk);
        switch (got.end) {
        case term::Got::DATA:
            out.insert(out.end(), chunk, chunk + got.count);
            result = Read::Data;
            continue;
        // End of input on a terminal is a hangup: the device is gone.
        case term::Got::END_OF_INPUT:
            lost(EIO);
            break;
        case term::Got::FAILED:
            if (!checkError(got.error))
                return result;
            break;
        default:
            return result;
        }
    }
    return Read::Gone;
}

BusLine::Read BusLine::readSome(std::vector<uint8_t>& out, const term::Deadline& deadline)
{
    while (!gone_) {
        uint8_t chunk[256];
        term::Got got = term::readWithin(line_.fd(), chunk, sizeof chunk, deadline, stoppable());
        switch (got.end) {
        case term::Got::DATA:
            out.insert(out.end(), chunk, chunk + got.count);
            return Read::Data;
        case term::Got::EXPIRED:
        case term::Got::STOPPED:
        case term::Got::NOTHING:
            return Read::Timeout;
        case term::Got::END_OF_INPUT:
            lost(EIO);
            break;
        case term::Got::FAILED:
            checkError(got.error);
            break;
        }
    }
    return Read::Gone;
}

}  // namespace gateway
