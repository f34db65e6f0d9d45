// The request/reply exchange on a real pseudo-terminal, with the gateway's
// side played on the master by the test or by a scripted child process:
// frames taken and refused, the deadline, the write, signals and the timer.
#include "DevCommUsb.h"
#include "ExchangeFixture.h"
#include "KindsHeard.h"
#include "Report.h"

#include <fcntl.h>
#include <sys/time.h>
#include <termios.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// Each row's frame is queued on the line before the request goes out, and the exchange still takes
// it as the reply. The limit counts the whole frame, from '%' to the second checksum character:
// "%020100&FD" is 10 long and just fits limit 10. A frame below the limit is still a reply. With
// limit 16, one of 14 passes silently, while one of 12 is returned and also reported on stderr, as
// is the odd length of 13 under limit 14.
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
        // Reading the request back checks what was sent and also empties the master, so the next
        // row compares only its own request.
        EXPECT_EQ(readWordRequest, receivedOnMaster(strlen(readWordRequest)));
    }
}

// The rest of a rejected frame, and anything that came with it before the
// next request was written, can answer nothing: it is dropped.
TEST_F(SerialExchangeTest, RejectedFrameIsDroppedBeforeTheNextRequest) {
    // The stored text shows where reading stopped. Under limit 12 the '&' can be no later than the
    // tenth character; "%030102002" is ten characters without one, so the frame must be too long.
    // In the second row the inner '%' ends the read and is not stored itself.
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
    // Well formed and 12 characters long, so the second exchange, with limit 12, could take it as
    // its reply if it were still queued. Its data differs from that of the next reply, so the
    // comparison tells them apart.
    const std::string stale = "%01010100&FD";
    const std::string next = "%01010102&FB";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        int master = pty.master();
        // The stale frame leaves in the same write as the rejected one, but the right reply is
        // held back until a second request arrives. Dropping input before that request therefore
        // cannot lose it.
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
    // An empty stored text alone could also mean a NUL in the first byte; this shows that the
    // buffer was not touched there.
    EXPECT_FALSE(out.terminated);
    EXPECT_EQ("", out.errors);
    // The reply wait is about 100 ms. The lower bound leaves a little slack for timing, the upper
    // one much more for a loaded machine.
    EXPECT_GE(out.millis, 90);
    EXPECT_LT(out.millis, 1000);
}

TEST_F(SerialExchangeTest, EndlessNoiseEndsAtTheDeadline) {
    int master = pty.master();
    Peer flood(*channel, [master] {
        // A blocking write could hold the child past its end time once nobody drains the line. The
        // flag belongs to the open file shared across fork, so the parent's master becomes
        // non-blocking too.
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
    // The noise holds no '%', so no frame ever starts and only the deadline can end the hunt.
    // Ending by 250 ms leaves 450 ms of noise for the next exchange.
    EXPECT_LT(out.millis, 250);

    // The next one drops what keeps coming for a bounded time only.
    out = exchange(10);
    EXPECT_FALSE(out.result);
    EXPECT_LT(out.millis, 450);  // the noise goes on until 700 ms
}

// Output stopped: the write gives up at the deadline and says so.
TEST_F(SerialExchangeTest, StalledOutputCutsTheWriteShort) {
    ASSERT_EQ(0, tcflow(pty.slave(), TCOOFF));
    // Listens from before the exchange, so that the single WRITE_FAILED expected below accounts
    // for every kind reported during it.
    KindsHeard heard(*channel);
    Outcome out = exchange(16);
    ASSERT_EQ(0, tcflow(pty.slave(), TCOON));
    EXPECT_EQ(Exchange::TIMED_OUT, out.exchanged);
    EXPECT_EQ("DevCommUsb: failed writing to comm channel should send 14, sent 0\n", out.errors);
    EXPECT_EQ(std::vector<Trouble>{Trouble::WRITE_FAILED}, heard.kinds);
    EXPECT_GE(out.millis, 90);
    EXPECT_LT(out.millis, 1000);
    // Output is running again by now, so any part of the request still queued in the terminal
    // would arrive within these 50 ms.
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
    // Taken before the fork, because getpid() in the child would name the child and the signal
    // would miss the exchange.
    pid_t self = getpid();
    int master = pty.master(), slave = pty.slave();
    // The signal comes at about 20 ms, while output is still stopped, and output resumes at about
    // 40 ms. Both fall well inside the wait of about 100 ms, so the write has time to finish and
    // the reply to arrive.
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
        // Must be in place before the timer starts: the default action of SIGALRM ends the
        // process.
        ASSERT_EQ(0, sigaction(SIGALRM, &counting, nullptr));
        // A single expiry after 50 ms, with no repeat. If the exchange left it armed, it would
        // fire during the 200 ms sleep below.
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
        // Zero in both fields of it_value means that the timer is disarmed.
        EXPECT_EQ(0, left.it_value.tv_sec);
        EXPECT_EQ(0, left.it_value.tv_usec);
        sleepMillis(200);
        EXPECT_EQ(0, strayAlarms);
        EXPECT_FALSE(alarmOn);
        // A blocked SIGALRM would stay pending without reaching the handler, so the zero count
        // above could not rule it out.
        sigset_t pending;
        sigpending(&pending);
        EXPECT_FALSE(sigismember(&pending, SIGALRM));
    }
}

}  // namespace
