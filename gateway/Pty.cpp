#include "Pty.h"

#include "StopSignals.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace gateway {

namespace {

// Raw as cfmakeraw makes it, but for the break flags: no break comes from
// either end of a pseudo-terminal, and the panel sets IGNBRK itself.
constexpr tcflag_t kCookedInput = PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON;
constexpr tcflag_t kCookedOutput = OPOST;
constexpr tcflag_t kCookedLocal = ECHO | ECHONL | ICANON | ISIG | IEXTEN;
constexpr tcflag_t kEchoing = ECHO | ECHONL;

// The terminal holds some kilobytes of output unread, which it echoes as the
// client reads them; echo is looked for at every read and write, so what it
// echoes comes in well within a second of echo being seen.
constexpr size_t kSentKept = 64 * 1024;
constexpr double kEchoWithin = 1.0;

bool makeRaw(int fd, std::string& error)
{
    struct termios tio;
    if (tcgetattr(fd, &tio) != 0) {
        error = std::string("tcgetattr on the slave: ") + std::strerror(errno);
        return false;
    }
    cfmakeraw(&tio);
    cfsetispeed(&tio, B115200);
    cfsetospeed(&tio, B115200);
    tio.c_cflag |= CLOCAL | CREAD;
    if (tcsetattr(fd, TCSANOW, &tio) != 0) {
        error = std::string("tcsetattr on the slave: ") + std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace

// Both ends opened with O_NOCTTY: a program started without a terminal (by
// setsid, say) would otherwise take its line as its controlling terminal, and
// a client's hangup would then end it by SIGHUP.
bool Pty::open(std::string& error)
{
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0) {
        error = std::string("openpty: ") + std::strerror(errno);
        return false;
    }
    char name[256];
    if (grantpt(master_) != 0 || unlockpt(master_) != 0 || ptsname_r(master_, name, sizeof name) != 0) {
        error = std::string("openpty: ") + std::strerror(errno);
        return false;
    }
    slavePath_ = name;
    slave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave_ < 0) {
        error = std::string("openpty: ") + std::strerror(errno);
        return false;
    }
    int flags = fcntl(master_, F_GETFL);
    if (flags < 0 || fcntl(master_, F_SETFL, flags | O_NONBLOCK) != 0) {
        error = std::string("fcntl O_NONBLOCK on the master: ") + std::strerror(errno);
        return false;
    }
    return makeRaw(slave_, error);
}

void Pty::awaitDrained() const
{
    // The pty moves written characters to the slave's queue a moment after
    // write returns, so an empty queue only counts after a short while.
    double start = monotonicNow();
    if (!pauseUntil(start + 0.005))
        return;
    int queued = 0;
    while (ioctl(slave_, FIONREAD, &queued) == 0 && queued > 0)
        if (monotonicNow() > start + 0.5 || !pauseUntil(monotonicNow() + 0.002))
            return;
}

void Pty::close()
{
    if (master_ >= 0)
        ::close(master_);
    if (slave_ >= 0)
        ::close(slave_);
    master_ = slave_ = -1;
}

void Pty::keepRaw()
{
    struct termios tio;
    if (slave_ < 0 || tcgetattr(slave_, &tio) != 0)
        return;
    if (!(tio.c_iflag & kCookedInput) && !(tio.c_oflag & kCookedOutput) &&
        !(tio.c_lflag & kCookedLocal))
        return;
    if (tio.c_lflag & kEchoing) {
        echoSeenAt_ = monotonicNow();
        sentBeforeEcho_ = sentStart_ + sent_.size();
    }
    std::string what;
    auto add = [&what](bool on, const char* name) {
        if (on)
            what += (what.empty() ? "" : ", ") + std::string(name);
    };
    add(tio.c_lflag & kEchoing, "echo");
    add(tio.c_lflag & ICANON, "line editing");
    add(tio.c_lflag & (ISIG | IEXTEN), "control characters");
    add(tio.c_iflag & (PARMRK | ISTRIP | INLCR | IGNCR | ICRNL), "input translation");
    add(tio.c_iflag & IXON, "flow control");
    add(tio.c_oflag & OPOST, "output processing");
    tio.c_iflag &= ~kCookedInput;
    tio.c_oflag &= ~kCookedOutput;
    tio.c_lflag &= ~kCookedLocal;
    if (tcsetattr(slave_, TCSANOW, &tio) == 0 && tell_)
        tell_(what);
}

bool Pty::send(const char* data, size_t size)
{
    keepRaw();
    remember(data, size);
    bool sent = writeAll(master_, data, size);
    // Echo turned on while the characters were on their way is seen here
    // or at the next read, before the echo is taken in.
    keepRaw();
    return sent;
}

ssize_t Pty::receive(char* chunk, size_t size)
{
    keepRaw();
    ssize_t n = read(master_, chunk, size);
    if (n > 0)
        return n;
    if (n == 0 || (errno != EINTR && errno != EAGAIN))
        pauseUntil(monotonicNow() + 0.01);
    return 0;
}

bool Pty::echoedLately() const
{
    return monotonicNow() - echoSeenAt_ <= kEchoWithin;
}

bool Pty::isOwnEcho(const std::string& text)
{
    if (!echoedLately())
        return false;
    size_t at = sent_.find(text);
    if (at == std::string::npos || sentStart_ + at + text.size() > sentBeforeEcho_)
        return false;
    forget(at + text.size());
    return true;
}

void Pty::remember(const char* data, size_t size)
{
    sent_.append(data, size);
    if (sent_.size() > 2 * kSentKept)
        forget(sent_.size() - kSentKept);
}

void Pty::forget(size_t count)
{
    sent_.erase(0, count);
    sentStart_ += count;
}

bool awaitClient(const Pty& pty, int alsoWatch, bool& otherHungUp, double until)
{
    struct pollfd p[2] = {{pty.master(), POLLIN, 0}, {alsoWatch, 0, 0}};
    struct timespec left = toTimespec(std::max(0.0, until - monotonicNow()));
    int r = ppoll(p, 2, until < 0 ? nullptr : &left, waitMask());
    otherHungUp = r > 0 && p[1].revents != 0;
    if (otherHungUp)
        return false;
    if (r > 0 && (p[0].revents & POLLIN))
        return true;
    // No slave end open (should not happen while ours is): do not spin.
    if (r > 0)
        pauseUntil(monotonicNow() + 0.01);
    return false;
}

bool writeAll(int fd, const char* data, size_t size)
{
    double giveUp = monotonicNow() + 1.0;
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n > 0) {
            data += n;
            size -= static_cast<size_t>(n);
            giveUp = monotonicNow() + 1.0;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN)
            return false;
        double left = giveUp - monotonicNow();
        if (left <= 0 || stopRequested)
            return false;
        struct pollfd p = {fd, POLLOUT, 0};
        struct timespec ts = toTimespec(left);
        ppoll(&p, 1, &ts, waitMask());
    }
    return true;
}

}  // namespace gateway
