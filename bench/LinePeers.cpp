/*
 * Opens a raw pseudo-terminal and forks children that play the device on its master side. In each
 * peer's constructor the child enters a loop that never returns, so the parent alone carries on
 * and keeps the pid for the destructor to stop. The child works on its inherited copy of the
 * master descriptor, so the terminal must be open before a peer is made.
 */
#include "LinePeers.h"

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "DevCommUsb.h"

namespace {

// After a failed fork the pid is -1, which kill would take as every process it may signal, hence
// the early return. The wait is repeated when a signal interrupts it, so that no zombie stays
// behind.
void stopChild(pid_t pid) {
    if (pid <= 0)
        return;
    kill(pid, SIGKILL);
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

// For the children only: a failed write ends the process. _exit leaves alone the stdio buffers
// copied from the parent, which exit would print a second time.
void writeAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            _exit(0);
        data += n;
        size -= static_cast<size_t>(n);
    }
}

// The child starts with the parent's signal state; make it plain.
void becomePeer() {
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    signal(SIGALRM, SIG_IGN);
}

[[noreturn]] void echoLoop(int master, int requestLength, const std::string& reply) {
    becomePeer();
    char chunk[256];
    long pending = 0;
    for (;;) {
        ssize_t n = read(master, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            _exit(0);
        // Counts characters, not reads. With 14 to a request, reads of 10 and then 20 give no
        // reply, then two, and 2 stay pending.
        for (pending += n; pending >= requestLength; pending -= requestLength)
            writeAll(master, reply.data(), reply.size());
    }
}

[[noreturn]] void floodLoop(int master) {
    becomePeer();
    static const char junk[] = "#?\r\nAB&00x";
    char text[4096];
    for (size_t i = 0; i < sizeof text; ++i)
        text[i] = junk[i % (sizeof junk - 1)];
    char swallow[256];
    for (;;) {
        struct pollfd p = {master, POLLIN | POLLOUT, 0};
        if (poll(&p, 1, -1) < 0)
            continue;
        // Requests are drained and dropped, so the far end's writes do not fill the line and
        // block.
        if (p.revents & POLLIN) {
            if (read(master, swallow, sizeof swallow) == 0)
                _exit(0);
        }
        if (p.revents & POLLOUT) {
            // A short write needs no follow-up, since the junk has no frames to keep whole.
            if (write(master, text, sizeof text) < 0 && errno != EINTR && errno != EAGAIN)
                _exit(0);
        }
        if (p.revents & (POLLERR | POLLHUP | POLLNVAL))
            _exit(0);
    }
}

void sleepMillis(int millis) {
    struct timespec pause = {millis / 1000, (millis % 1000) * 1000000L};
    // nanosleep puts the time left back into pause, so an interrupted sleep resumes instead of
    // starting over.
    while (nanosleep(&pause, &pause) == -1 && errno == EINTR) {
    }
}

// The value goes low byte first and wraps after 65535. For 300 (0x012C) the bytes sum to 0x36, so
// the checksum is CA and the text "%050103002C01&CA".
std::string numberedReply(int number) {
    int bytes[] = {0x05, 0x01, 0x03, 0x00, number & 0xFF, (number >> 8) & 0xFF};
    int sum = 0;
    char text[32];
    int n = snprintf(text, sizeof text, "%%");
    for (int b : bytes) {
        n += snprintf(text + n, sizeof text - n, "%02X", b);
        sum += b;
    }
    snprintf(text + n, sizeof text - n, "&%02X", -sum & 0xFF);
    return text;
}

[[noreturn]] void lateLoop(int master, int requestLength, int delayMs, int pauseMs) {
    becomePeer();
    char c;
    for (int number = 0;; ++number) {
        // Reads one character at a time, so that a request arriving early stays in the line for
        // the next round and gets the next number.
        for (int got = 0; got < requestLength;) {
            ssize_t n = read(master, &c, 1);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                _exit(0);
            ++got;
        }
        sleepMillis(delayMs);
        std::string reply = numberedReply(number);
        // Without a pause the first write takes the whole reply and the second has nothing to
        // send. With one, 16 characters go as 8 and 8.
        size_t half = pauseMs > 0 ? reply.size() / 2 : reply.size();
        writeAll(master, reply.data(), half);
        sleepMillis(pauseMs);
        writeAll(master, reply.data() + half, reply.size() - half);
    }
}

}  // namespace

BenchPty::BenchPty() {
    char name[256];
    if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0) {
        // With both at -1, ok() is false and the destructor closes nothing.
        master_ = slave_ = -1;
        return;
    }
    path_ = name;
    struct termios raw;
    tcgetattr(slave_, &raw);
    // Without raw mode the terminal would echo replies back to the peer and hold input until a
    // newline, which the frames do not have.
    cfmakeraw(&raw);
    tcsetattr(slave_, TCSANOW, &raw);
}

BenchPty::~BenchPty() {
    if (master_ >= 0)
        close(master_);
    if (slave_ >= 0)
        close(slave_);
}

EchoPeer::EchoPeer(int master, int requestLength, const std::string& reply) {
    pid_ = fork();
    if (pid_ == 0)
        echoLoop(master, requestLength, reply);
}

EchoPeer::~EchoPeer() { stopChild(pid_); }

JunkFlood::JunkFlood(int master) {
    pid_ = fork();
    if (pid_ == 0)
        floodLoop(master);
}

JunkFlood::~JunkFlood() { stopChild(pid_); }

LatePeer::LatePeer(int master, int requestLength, int delayMs, int pauseMs) {
    pid_ = fork();
    if (pid_ == 0)
        lateLoop(master, requestLength, delayMs, pauseMs);
}

LatePeer::~LatePeer() { stopChild(pid_); }

