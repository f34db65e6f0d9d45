// The gateway's side of the exchange tests: a pseudo-terminal with the
// channel on its slave, and peers that answer on the master, as child
// processes so that SIGALRM only ever reaches the exchange under test.
#ifndef SERVO_PANEL_TESTS_EXCHANGEFIXTURE_H
#define SERVO_PANEL_TESTS_EXCHANGEFIXTURE_H

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "DevCommUsb.h"
#include "PtyPair.h"

using Clock = std::chrono::steady_clock;

const char readWordRequest[] = "%0501020126&D1";
const char untouched = '#';

struct Outcome {
    Exchange exchanged;
    bool result;          // a reply
    std::string stored;   // the buffer up to its NUL, or up to the first untouched byte
    bool terminated;      // a NUL follows what was stored
    std::string errors;
    long millis;
};

// The gateway's side, run as a child process so that SIGALRM only ever
// reaches the exchange under test. The child lets go of the channel's
// descriptor: sharing it would keep the line's lock after the channel closed.
class Peer {
public:
    template <typename Script>
    Peer(const DevCommUsb& channel, Script script) : pid_(fork()) {
        if (pid_ == 0) {
            if (channel.ttyFd >= 0)
                close(channel.ttyFd);
            script();
            _exit(0);
        }
    }
    ~Peer() {
        if (pid_ > 0)
            kill(pid_, SIGKILL);
        join();
    }
    void join() {
        if (pid_ > 0)
            waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_;
};

inline void sleepMillis(long millis) {
    struct timespec pause = {millis / 1000, (millis % 1000) * 1000000L};
    while (nanosleep(&pause, &pause) == -1 && errno == EINTR) {
    }
}

// Reads one request on the master: up to its '&' and the two characters after.
inline bool awaitRequest(int master) {
    int checksumLeft = -1;
    char c;
    struct pollfd line = {master, POLLIN, 0};
    while (checksumLeft != 0) {
        if (poll(&line, 1, 2000) != 1 || read(master, &c, 1) != 1)
            return false;
        if (c == '&')
            checksumLeft = 2;
        else if (checksumLeft > 0)
            --checksumLeft;
    }
    return true;
}

// How a scripted gateway answers one request: after delayMs, the first half
// of the reply, then the rest after pauseMs.
struct Answer {
    long delayMs;
    std::string reply;
    long pauseMs;
};

inline void answer(int master, const Answer& a) {
    sleepMillis(a.delayMs);
    size_t half = a.pauseMs > 0 ? a.reply.size() / 2 : a.reply.size();
    if (write(master, a.reply.data(), half) < 0)
        _exit(1);
    sleepMillis(a.pauseMs);
    if (write(master, a.reply.data() + half, a.reply.size() - half) < 0)
        _exit(1);
}

class SerialExchangeTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(pty.ok());
        channel = std::make_unique<DevCommUsb>(pty.slavePath());
    }

    Outcome exchange(int replyLimit, const char* request = readWordRequest) {
        char buffer[64];
        memset(buffer, untouched, sizeof buffer);
        testing::internal::CaptureStderr();
        Clock::time_point start = Clock::now();
        Outcome out;
        out.exchanged = channel->exchange(request, buffer, replyLimit);
        out.result = out.exchanged == Exchange::REPLY;
        out.millis = std::chrono::duration_cast<std::chrono::milliseconds>(
                         Clock::now() - start).count();
        out.errors = testing::internal::GetCapturedStderr();
        size_t n = 0;
        while (n < sizeof buffer && buffer[n] != '\0' && buffer[n] != untouched)
            ++n;
        out.stored.assign(buffer, n);
        out.terminated = n < sizeof buffer && buffer[n] == '\0';
        return out;
    }

    // What the exchange wrote, as the gateway receives it.
    std::string receivedOnMaster(size_t expected, int waitMillis = 2000) {
        std::string got;
        char c;
        struct pollfd master = {pty.master(), POLLIN, 0};
        while (got.size() < expected && poll(&master, 1, waitMillis) == 1 &&
               read(pty.master(), &c, 1) == 1)
            got += c;
        return got;
    }

    PtyPair pty;
    std::unique_ptr<DevCommUsb> channel;
};

#endif
