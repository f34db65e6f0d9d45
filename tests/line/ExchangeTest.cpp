// The request/reply exchange on a real pseudo-terminal, with the gateway's
// side played on the master by the test or by a scripted child process.
#include "DevCommUsb.h"
#include "KindsHeard.h"
#include "PtyPair.h"
#include "Report.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;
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

void sleepMillis(long millis) {
    struct timespec pause = {millis / 1000, (millis % 1000) * 1000000L};
    while (nanosleep(&pause, &pause) == -1 && errno == EINTR) {
    }
}

// Reads one request on the master: up to its '&' and the two characters after.
bool awaitRequest(int master) {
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

void answer(int master, const Answer& a) {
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
        CaptureStderr();
        Clock::time_point start = Clock::now();
        Outcome out;
        out.exchanged = channel->exchange(request, buffer, replyLimit);
        out.result = out.exchanged == Exchange::REPLY;
        out.millis = std::chrono::duration_cast<std::chrono::milliseconds>(
                         Clock::now() - start).count();
        out.errors = GetCapturedStderr();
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

TEST_F(SerialExchangeTest, AcceptedFrames) {
    const std::string shortFrame = "DevCommUsb: frame: %05010100&F9\n"
                                   "DevCommUsb: invalid frame size 12\n";
    const std::string oddFrame = "DevCommUsb: frame: %030102002&DA\n"
                                 "DevCommUsb: invalid frame size 13\n";
    struct Row {
        const char* why;
        int limit;
        std::string line;
        std::string reply;
        std::string errors;
    } rows[] = {
        {"limit 10", 10, "%020100&FD", "%020100&FD", ""},
        {"limit 12", 12, "%01010100&FD", "%01010100&FD", ""},
        {"limit 14", 14, "%0301020020&DA", "%0301020020&DA", ""},
        {"limit 16", 16, "%050103000002&F5", "%050103000002&F5", ""},
        {"one data byte short", 16, "%0301020020&DA", "%0301020020&DA", ""},
        {"two data bytes short", 16, "%05010100&F9", "%05010100&F9", shortFrame},
        {"odd body", 14, "%030102002&DA", "%030102002&DA", oddFrame},
        {"noise before the start", 10, "DA\r\n\xff%020100&FD", "%020100&FD", ""},
        {"checksum taken as it comes", 10, "%020100&%&", "%020100&%&", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        ASSERT_TRUE(pty.send(row.line));
        Outcome out = exchange(row.limit);
        EXPECT_TRUE(out.result);
        EXPECT_EQ(row.reply, out.stored);
        EXPECT_TRUE(out.terminated);
        EXPECT_EQ(row.errors, out.errors);
        EXPECT_EQ(readWordRequest, receivedOnMaster(strlen(readWordRequest)));
    }
}

// The rest of a rejected frame, and anything that came with it before the
// next request was written, can answer nothing: it is dropped.
TEST_F(SerialExchangeTest, RejectedFrameIsDroppedBeforeTheNextRequest) {
    struct Row {
        const char* why;
        int limit;
        std::string rejected;
        std::string stored;
        std::string errors;
    } rows[] = {
        {"longer than the limit", 12, "%0301020020&DA", "%030102002",
         "DevCommUsb: frame size exceeds maximum allowed for the asked "
         "instruction => INVALID PACKET READ\n"},
        {"start inside the body", 14, "%0301%0301020020&DA", "%0301",
         "DevCommUsb: invalid start of frame read => INVALID PACKET READ\n"},
    };
    const std::string stale = "%01010100&FD";
    const std::string next = "%01010102&FB";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        int master = pty.master();
        Peer gateway(*channel, [&] {
            if (awaitRequest(master))
                answer(master, {0, row.rejected + stale, 0});
            if (awaitRequest(master))
                answer(master, {0, next, 0});
        });
        Outcome out = exchange(row.limit);
        EXPECT_EQ(Exchange::REJECTED, out.exchanged);
        EXPECT_EQ(row.stored, out.stored);
        EXPECT_FALSE(out.terminated);
        EXPECT_EQ(row.errors, out.errors);

        out = exchange(12);
        EXPECT_TRUE(out.result);
        EXPECT_EQ(next, out.stored);
        EXPECT_EQ("", out.errors);
        gateway.join();
    }
}

TEST_F(SerialExchangeTest, SilentGatewayTimesOutQuietly) {
    Outcome out = exchange(10);
    EXPECT_EQ(Exchange::TIMED_OUT, out.exchanged);
    EXPECT_EQ("", out.stored);
    EXPECT_FALSE(out.terminated);
    EXPECT_EQ("", out.errors);
    EXPECT_GE(out.millis, 90);
    EXPECT_LT(out.millis, 1000);
}

TEST_F(SerialExchangeTest, EndlessNoiseEndsAtTheDeadline) {
    int master = pty.master();
    Peer flood(*channel, [master] {
        fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
        char noise[256];
        memset(noise, 'x', sizeof noise);
        Clock::time_point end = Clock::now() + std::chrono::milliseconds(700);
        while (Clock::now() < end)
            if (write(master, noise, sizeof noise) < 0)
                usleep(100);
    });
    Outcome out = exchange(10);
    EXPECT_FALSE(out.result);
    EXPECT_EQ("", out.errors);
    EXPECT_GE(out.millis, 90);
    EXPECT_LT(out.millis, 250);

    // The next one drops what keeps coming for a bounded time only.
    out = exchange(10);
    EXPECT_FALSE(out.result);
    EXPECT_LT(out.millis, 450);  // the noise goes on until 700 ms
}

// A reply that comes after its exchange gave up, whole or split across the
// deadline, answers nothing: not the next request on the channel, nor the
// first one of a channel opened on the line next.
TEST_F(SerialExchangeTest, LateReplyIsNeverTakenForALaterRequest) {
    struct Row {
        const char* why;
        Answer late;
        bool newChannel;
    } rows[] = {
        {"1 ms late", {101, "%020100&FD", 0}, false},
        {"50 ms late", {150, "%020100&FD", 0}, false},
        {"split across the deadline", {70, "%050103000002&F5", 60}, false},
        {"late, then split", {110, "%050103000002&F5", 30}, false},
        {"50 ms late, next channel", {150, "%020100&FD", 0}, true},
        {"split across the deadline, next channel", {70, "%050103000002&F5", 60}, true},
    };
    const std::string next = "%0501030A0100&EB";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        int master = pty.master();
        Peer gateway(*channel, [&] {
            if (awaitRequest(master))
                answer(master, row.late);
            if (awaitRequest(master))
                answer(master, {0, next, 0});
        });
        // A loaded machine may see a barely late reply in time: its own, then.
        Outcome first = exchange(16);
        if (first.result) {
            EXPECT_EQ(row.late.reply, first.stored);
        }
        if (row.newChannel) {
            channel->closeChannel();
            channel->openChannel();
        }
        alarmOn = true;  // as a stale expiry leaves it; it must not count
        Outcome second = exchange(16);
        EXPECT_TRUE(second.result);
        EXPECT_EQ(next, second.stored);
        // What was dropped is told once, where it was dropped.
        EXPECT_THAT(second.errors,
                    testing::MatchesRegex("(DevCommUsb: dropped [0-9]+ characters that came "
                                          "after the reply timer\n)?"));
        if (!first.result && !row.newChannel) {
            EXPECT_NE("", second.errors);
        }
        EXPECT_LT(second.millis, 400);  // the drop's bound and a reply
        gateway.join();
    }
}

// Replies queued up behind each other, as from a gateway catching up after
// a stall, cannot be told apart: the one an exchange takes first may answer
// an earlier request that gave up. So it counts for none, and the rest of
// the queue answers nothing later, on this channel or the next.
TEST_F(SerialExchangeTest, QueuedRepliesAnswerNoRequest) {
    struct Row {
        const char* why;
        bool newChannel;
    } rows[] = {{"same channel", false}, {"next channel", true}};
    const std::string stale = "%050103000002&F5";
    const std::string next = "%0501030A0100&EB";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        ASSERT_TRUE(pty.send(stale + stale + stale));
        Outcome out = exchange(16);
        EXPECT_EQ(Exchange::REJECTED, out.exchanged);
        EXPECT_THAT(out.errors, testing::HasSubstr("frames queued behind the reply"));
        if (row.newChannel) {
            channel->closeChannel();
            channel->openChannel();
        }
        int master = pty.master();
        Peer gateway(*channel, [&] {
            if (awaitRequest(master))
                answer(master, {5, next, 0});
        });
        out = exchange(16);
        EXPECT_TRUE(out.result);
        EXPECT_EQ(next, out.stored);
        gateway.join();
    }
}

// Output stopped: the write gives up at the deadline and says so.
TEST_F(SerialExchangeTest, StalledOutputCutsTheWriteShort) {
    ASSERT_EQ(0, tcflow(pty.slave(), TCOOFF));
    KindsHeard heard;
    Outcome out = exchange(16);
    ASSERT_EQ(0, tcflow(pty.slave(), TCOON));
    EXPECT_EQ(Exchange::TIMED_OUT, out.exchanged);
    EXPECT_EQ("DevCommUsb: failed writing to comm channel should send 14, sent 0\n", out.errors);
    EXPECT_EQ(std::vector<Trouble>{Trouble::WRITE_FAILED}, heard.kinds);
    EXPECT_GE(out.millis, 90);
    EXPECT_LT(out.millis, 1000);
    EXPECT_EQ("", receivedOnMaster(1, 50));  // nothing of it leaves later

    ASSERT_TRUE(pty.send("%050103000002&F5"));
    out = exchange(16);
    EXPECT_TRUE(out.result);
    EXPECT_EQ(readWordRequest, receivedOnMaster(strlen(readWordRequest)));
}

int otherSignals = 0;
void countOtherSignal(int) { ++otherSignals; }

// A signal other than the reply timer's does not cost the request.
TEST_F(SerialExchangeTest, WriteInterruptedByAnotherSignalGoesOn) {
    struct sigaction counting;
    memset(&counting, 0, sizeof counting);
    counting.sa_handler = countOtherSignal;  // no SA_RESTART: the wait is interrupted
    sigemptyset(&counting.sa_mask);
    struct sigaction before;
    ASSERT_EQ(0, sigaction(SIGUSR1, &counting, &before));
    otherSignals = 0;
    ASSERT_EQ(0, tcflow(pty.slave(), TCOOFF));
    pid_t self = getpid();
    int master = pty.master(), slave = pty.slave();
    Peer gateway(*channel, [=] {
        sleepMillis(20);
        kill(self, SIGUSR1);
        sleepMillis(20);
        tcflow(slave, TCOON);
        if (awaitRequest(master))
            answer(master, {0, "%050103000002&F5", 0});
    });
    Outcome out = exchange(16);
    sigaction(SIGUSR1, &before, nullptr);
    EXPECT_EQ(1, otherSignals);
    EXPECT_TRUE(out.result);
    EXPECT_EQ("%050103000002&F5", out.stored);
    EXPECT_EQ("", out.errors);
}

int strayAlarms = 0;
void countAlarm(int) { ++strayAlarms; }

TEST_F(SerialExchangeTest, NoTimerOutlivesItsExchange) {
    struct Row {
        const char* why;
        bool failWrite;
        bool result;
        std::string errors;
    } rows[] = {
        {"fast reply", false, true, ""},
        {"failed write with a timer running", true, false,
         "DevCommUsb: failed writing to comm channel should send 14, sent -1\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        struct sigaction counting;
        memset(&counting, 0, sizeof counting);
        counting.sa_handler = countAlarm;
        sigemptyset(&counting.sa_mask);
        ASSERT_EQ(0, sigaction(SIGALRM, &counting, nullptr));
        struct itimerval running = {{0, 0}, {0, 50000}};
        ASSERT_EQ(0, setitimer(ITIMER_REAL, &running, nullptr));

        // A descriptor open for reading only refuses the write.
        int line = channel->ttyFd;
        if (row.failWrite)
            channel->ttyFd = open("/dev/null", O_RDONLY);
        else
            ASSERT_TRUE(pty.send("%0301020020&DA"));
        Outcome out = exchange(14);
        if (row.failWrite) {
            close(channel->ttyFd);
            channel->ttyFd = line;
        }
        EXPECT_EQ(row.result, out.result);
        EXPECT_EQ(row.errors, out.errors);
        if (row.failWrite) {
            EXPECT_EQ("", out.stored);
        }

        // Whatever handles the signal from here on, none may come.
        ASSERT_EQ(0, sigaction(SIGALRM, &counting, nullptr));
        strayAlarms = 0;
        alarmOn = false;
        struct itimerval left;
        ASSERT_EQ(0, getitimer(ITIMER_REAL, &left));
        EXPECT_EQ(0, left.it_value.tv_sec);
        EXPECT_EQ(0, left.it_value.tv_usec);
        sleepMillis(200);
        EXPECT_EQ(0, strayAlarms);
        EXPECT_FALSE(alarmOn);
        sigset_t pending;
        sigpending(&pending);
        EXPECT_FALSE(sigismember(&pending, SIGALRM));
    }
}

// A stream socket reports end of input as a line would: read returns 0.
class EndOfInput {
public:
    explicit EndOfInput(DevCommUsb& channel) : channel_(channel), ttyFd_(channel.ttyFd) {
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends_) == 0)
            channel_.ttyFd = ends_[0];
    }
    ~EndOfInput() {
        channel_.ttyFd = ttyFd_;
        close(ends_[0]);
        close(ends_[1]);
    }
    bool ok() const { return channel_.ttyFd != ttyFd_; }
    // Sends text, then ends the stream.
    bool sendLast(const std::string& text) {
        bool sent = write(ends_[1], text.data(), text.size()) ==
                    static_cast<ssize_t>(text.size());
        return sent && shutdown(ends_[1], SHUT_WR) == 0;
    }

private:
    DevCommUsb& channel_;
    int ttyFd_;
    int ends_[2] = {-1, -1};
};

// A line that goes away leaves nothing to go on with: the exchange says so
// in its one line and LINE_GONE, the channel sends nothing more, and giving
// it back says nothing further. Nothing ends the process.
class LostLineTest : public SerialExchangeTest {
protected:
    // After the exchange that lost the line: nothing more goes out.
    void expectNothingMore() {
        Outcome again = exchange(14);
        EXPECT_EQ(Exchange::LINE_GONE, again.exchanged);
        EXPECT_EQ("", again.errors);
        EXPECT_LT(again.millis, 50);
        EXPECT_TRUE(channel->lineGone());
    }
    void expectQuietRelease() {
        CaptureStderr();
        channel.reset();
        EXPECT_EQ("", GetCapturedStderr());
    }
};

TEST_F(LostLineTest, EndOfInputAnywhereInAReply) {
    struct Row {
        const char* why;
        std::string line;
        std::string message;
    } rows[] = {
        {"while hunting", "&D", "DevCommUsb: comm channel seems to be closed, try again?"},
        {"in the body", "%0301",
         "DevCommUsb: comm channel seems to be closed => INVALID PACKET READ"},
        {"on a checksum character", "%0301020020&D",
         "DevCommUsb: comm channel seems to be closed, try again?"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        channel = std::make_unique<DevCommUsb>(pty.slavePath());
        {
            EndOfInput line(*channel);
            ASSERT_TRUE(line.ok());
            line.sendLast(row.line);
            KindsHeard heard;
            Outcome out = exchange(14);
            EXPECT_EQ(Exchange::LINE_GONE, out.exchanged);
            EXPECT_EQ(row.message + "\n", out.errors);
            EXPECT_EQ(std::vector<Trouble>{Trouble::LINE_UNUSABLE}, heard.kinds);
            EXPECT_EQ(row.message, channel->lineLoss()->line);
            EXPECT_EQ(0, channel->lineLoss()->error);
            expectNothingMore();
        }
        expectQuietRelease();
    }
}

// A line that went away before the request: the write fails with EIO.
TEST_F(LostLineTest, WriteToAVanishedLine) {
    pty.closeMaster();
    Outcome out = exchange(14);
    EXPECT_EQ(Exchange::LINE_GONE, out.exchanged);
    EXPECT_EQ("Comm channel: Input/output error\n", out.errors);
    EXPECT_EQ(EIO, channel->lineLoss()->error);
    expectNothingMore();
    expectQuietRelease();
}

// The gateway takes the request and goes away. Depending on the kernel, a
// pty whose master is gone then reads as end of input or fails with EIO;
// either way the line is lost.
TEST_F(LostLineTest, GatewayHangup) {
    int master = pty.master();
    Peer gone(*channel, [master] {
        char request[sizeof readWordRequest - 1];
        if (read(master, request, sizeof request) < 0)
            _exit(1);
    });
    pty.closeMaster();
    Outcome out = exchange(14);
    EXPECT_EQ(Exchange::LINE_GONE, out.exchanged);
    EXPECT_THAT(out.errors, testing::MatchesRegex(
                                "^(DevCommUsb: comm channel seems to be closed, try again\\?|"
                                "Comm channel: Input/output error)\n$"));
    expectNothingMore();
    expectQuietRelease();
}

}  // namespace
