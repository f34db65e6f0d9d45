#include "Pty.h"

#include "StopSignals.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace gateway {

namespace {

using namespace std::chrono_literals;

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
constexpr term::Duration kEchoWithin = 1s;
// A client that takes nothing for this long is not going to.
constexpr term::Duration kWriteStall = 1s;

// The client's line as a gateway's USB adapter presents it: 115200 8N1, raw.
bool makeRaw(int fd, std::string& error)
{
    switch (term::setRaw(fd, 115200)) {
    case term::Raw::SET:
        return true;
    case term::Raw::NOT_READ:
        error = std::string("tcgetattr on the slave: ") + std::strerror(errno);
        return false;
    default:
        error = std::string("tcsetattr on the slave: ") + std::strerror(errno);
        return false;
    }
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
    const term::Deadline giveUp = term::Deadline::after(500ms);
    if (!sleepUntil(term::Deadline::after(5ms)))
        return;
    int queued = 0;
    while (ioctl(slave_, FIONREAD, &queued) == 0 && queued > 0)
        if (giveUp.passed() || !sleepUntil(term::Deadline::after(2ms)))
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
        echoSeenAt_ = term::now();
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
        sleepUntil(term::Deadline::after(10ms));
    return 0;
}

bool Pty::echoedLately() const
{
    return echoSeenAt_ != term::Instant::min() && term::now() - echoSeenAt_ <= kEchoWithin;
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

bool awaitClient(const Pty& pty, int alsoWatch, bool& otherHungUp, const term::Deadline& until,
                 int input, bool* inputReady)
{
    struct pollfd p[3] = {{pty.master(), POLLIN, 0}, {alsoWatch, 0, 0}, {input, POLLIN, 0}};
    bool ready = term::waitFor(p, 3, until, stoppable()) == term::Wait::READY;
    otherHungUp = ready && p[1].revents != 0;
    const bool inputNow = ready && p[2].revents != 0;
    if (inputReady)
        *inputReady = inputNow;
    if (otherHungUp)
        return false;
    if (ready && (p[0].revents & POLLIN))
        return true;
    // No slave end open (should not happen while ours is): do not spin.
    if (ready && !inputNow)
        sleepUntil(term::Deadline::after(10ms));
    return false;
}

bool writeAll(int fd, const char* data, size_t size)
{
    term::WriteRules rules;
    rules.signals = stoppable();
    rules.stall = kWriteStall;
    return term::writeAll(fd, data, size, term::Deadline::never(), rules).end ==
           term::Written::ALL;
}

}  // namespace gateway
