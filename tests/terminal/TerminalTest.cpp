// The terminal library on real pseudo-terminals: deadlines, waits and what
// signals do to them, writes that must end by a deadline, reads, rates and
// raw mode, and a terminal's life from opening to giving it back.
#include "Terminal.h"

#include "PtyPair.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <string.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using term::Deadline;
using term::Duration;

// Reads what the master has within a short while.
std::string drain(int master, Duration within = 100ms) {
    std::string got;
    char chunk[4096];
    for (;;) {
        // Each pass gets a fresh deadline, so the loop ends after `within` of silence, not
        // `within` in total, and a long backlog is read to its end. Any result other than DATA
        // ends it too, failure included.
        term::Got read = term::readWithin(master, chunk, sizeof chunk, Deadline::after(within));
        if (read.end != term::Got::DATA)
            return got;
        got.append(chunk, read.count);
    }
}

TEST(DeadlineTest, TimeLeftAndItsMilliseconds) {
    struct Row {
        const char* why;
        Deadline deadline;
        bool passed;
        // A range rather than one value, since time passes between building the rows and asking:
        // 250 ms less a few microseconds still rounds up to 250, and 249 allows for a slower run.
        // -1 is what poll() takes as no timeout.
        int pollMillisAtLeast, pollMillisAtMost;
    } rows[] = {
        {"under a millisecond away: rounded up, never down", Deadline::after(600us), false, 1, 1},
        {"well ahead", Deadline::after(250ms), false, 249, 250},
        {"just passed", Deadline::at(term::now() - 1ns), true, 0, 0},
        {"never", Deadline::never(), false, -1, -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        EXPECT_EQ(row.passed, row.deadline.passed());
        int millis = row.deadline.pollMillis();
        EXPECT_GE(millis, row.pollMillisAtLeast);
        EXPECT_LE(millis, row.pollMillisAtMost);
        // One nanosecond past gives zero, not -1 ns: time left is never negative.
        if (row.passed) {
            EXPECT_EQ(Duration::zero(), row.deadline.left());
        }
    }
    // A default-made deadline acts as one that never comes.
    EXPECT_EQ(Duration::max(), Deadline().left());
    // The nearer deadline must win whichever side it is called on, and a deadline that never comes
    // must lose.
    Deadline soon = Deadline::after(10ms), later = Deadline::after(1s);
    EXPECT_EQ(soon.when(), later.earlier(soon).when());
    EXPECT_EQ(soon.when(), soon.earlier(Deadline::never()).when());
}

TEST(DeadlineTest, SecondsConvertBothWays) {
    // Duration counts nanoseconds here: 86.8e-6 s is 86800 of them, and a negative time keeps its
    // sign.
    EXPECT_EQ(Duration(86800), term::seconds(86.8e-6));
    EXPECT_EQ(Duration(-5000000), term::seconds(-0.005));
    EXPECT_DOUBLE_EQ(0.07, term::inSeconds(70ms));
    EXPECT_DOUBLE_EQ(12.5, term::inMillis(12500us));
    struct timespec ts = term::toTimespec(1500ms);
    EXPECT_EQ(1, ts.tv_sec);
    EXPECT_EQ(500000000L, ts.tv_nsec);
    // A negative time becomes zero. Plain division would give tv_nsec -3000000, which the system's
    // timed calls refuse with EINVAL.
    ts = term::toTimespec(-3ms);
    EXPECT_EQ(0, ts.tv_sec);
    EXPECT_EQ(0L, ts.tv_nsec);
}

// A signal sent to this thread from another one after a while, and whether
// any came.
std::atomic<int> signalsHeard{0};
// Runs as a signal handler, so it does no more than bump an atomic counter.
void heard(int) { ++signalsHeard; }
// Shared by the tests that ask for a stop. It must be set back to false after use, or a later
// test's wait with stopIsAsked would end early.
std::atomic<bool> stopAsked{false};
bool stopIsAsked() { return stopAsked; }

// Must be made on the thread that is to be interrupted, since it takes its target from
// pthread_self(). SIGUSR1 counts as heard only while the object lives.
class Interrupter {
public:
    explicit Interrupter(Duration after) : target_(pthread_self()) {
        struct sigaction counting;
        memset(&counting, 0, sizeof counting);
        counting.sa_handler = heard;  // no SA_RESTART: a wait is interrupted
        sigemptyset(&counting.sa_mask);
        sigaction(SIGUSR1, &counting, &before_);
        // Zeroed before the thread starts, so the count belongs to this interrupter alone.
        signalsHeard = 0;
        // Started last, once the handler is in place and target_ is set: with the default action
        // SIGUSR1 would end the process. The lambda holds `this`, so the object has to stay where
        // it is until the join.
        thread_ = std::thread([this, after] {
            std::this_thread::sleep_for(after);
            // Aimed at one thread. A signal sent to the whole process could land on this helper
            // and leave the wait undisturbed.
            pthread_kill(target_, SIGUSR1);
        });
    }
    ~Interrupter() {
        // Join first: even when the wait ended early, the signal has been sent before the old
        // action comes back.
        thread_.join();
        sigaction(SIGUSR1, &before_, nullptr);
    }

private:
    pthread_t target_;
    struct sigaction before_;
    std::thread thread_;
};

// A signal ends a wait only where it asks to stop; any other is waited
// through, and the wait still ends at its deadline, not before.
TEST(WaitTest, SignalsAndTheDeadline) {
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    ASSERT_EQ(term::Raw::SET, term::setRaw(pty.slave(), 115200));
    struct Row {
        const char* why;
        bool asksToStop;
        term::Wait expected;
        // The signal comes at about 30 ms and the deadline is 120 ms. A wait that ends by 100 ms
        // was therefore ended by the stop, and one that lasts 120 ms got through the signal.
        Duration atLeast, atMost;
    } rows[] = {
        {"another signal", false, term::Wait::EXPIRED, 120ms, 400ms},
        {"a stop", true, term::Wait::STOPPED, 20ms, 100ms},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        // In the stop row the flag is already true when the wait begins, yet at least 20 ms must
        // pass: the wait is expected to heed it when the signal comes, not at the start.
        stopAsked = row.asksToStop;
        term::Signals signals;
        signals.stop = stopIsAsked;
        term::Instant start = term::now();
        term::Wait wait;
        {
            // The inner block makes the destructor join the helper before the signal count is
            // checked.
            Interrupter interrupter(30ms);
            wait = term::waitFor(pty.slave(), POLLIN, Deadline::after(120ms), signals);
        }
        Duration took = term::now() - start;
        EXPECT_EQ(row.expected, wait);
        EXPECT_EQ(1, signalsHeard.load());
        EXPECT_GE(took, row.atLeast);
        EXPECT_LE(took, row.atMost);
    }
    stopAsked = false;

    // One byte without a newline is enough only because the slave is raw; in canonical mode it
    // would not be readable until the line ended.
    ASSERT_TRUE(pty.send("x"));
    EXPECT_EQ(term::Wait::READY, term::waitFor(pty.slave(), POLLIN, Deadline::after(1s)));
    term::Instant start = term::now();
    EXPECT_TRUE(term::pauseUntil(Deadline::after(30ms)));
    EXPECT_GE(term::now() - start, 30ms);
}

TEST(WriteTest, EverythingGoesOutAndTheDescriptorKeepsItsMode) {
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    const std::string request = "%0501020126&D1";
    term::Written written =
        term::writeAll(pty.slave(), request.data(), request.size(), Deadline::after(100ms));
    EXPECT_EQ(term::Written::ALL, written.end);
    EXPECT_EQ(request.size(), written.sent);
    EXPECT_EQ(request, drain(pty.master()));
    // O_NONBLOCK belongs to the open file description, so if it stayed set it would change every
    // duplicate of this descriptor as well.
    EXPECT_FALSE(fcntl(pty.slave(), F_GETFL) & O_NONBLOCK);
}

// A line that takes no more by the write's bound: output stopped, as flow
// control or a USB endpoint that takes no more would, or a peer that reads
// nothing. The write says how much went out, and where asked, what had not
// left the driver never does.
TEST(WriteTest, ALineThatTakesNoMoreEndsTheWriteAtItsBound) {
    struct Row {
        const char* why;
        bool outputStopped;
        Duration by;  // from the write's start; max: no deadline
        Duration stall;
        bool discard;
        Duration atLeast;
    } rows[] = {
        {"output stopped: by the deadline", true, 80ms, Duration::max(), true, 80ms},
        {"output stopped: after a stall, no deadline", true, Duration::max(), 60ms, true, 60ms},
        {"no reader: part by the deadline, kept", false, 50ms, Duration::max(), false, 50ms},
        {"no reader: part by the deadline, rest discarded", false, 50ms, Duration::max(), true,
         50ms},
    };
    // 1 MiB is far more than a pty buffers, so without a reader the write cannot finish.
    const std::string lots(1 << 20, 'x');
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        PtyPair pty;
        ASSERT_TRUE(pty.ok());
        ASSERT_EQ(term::Raw::SET, term::setRaw(pty.slave(), 115200));
        if (row.outputStopped) {
            ASSERT_EQ(0, tcflow(pty.slave(), TCOOFF));
        }
        term::WriteRules rules;
        rules.stall = row.stall;
        rules.discardUnsent = row.discard;
        term::Instant start = term::now();
        // Duration::max() stands for no deadline and is mapped to never(), since adding it to the
        // current time would overflow.
        Deadline by = row.by == Duration::max() ? Deadline::never() : Deadline::after(row.by);
        term::Written written = term::writeAll(pty.slave(), lots.data(), lots.size(), by, rules);
        Duration took = term::now() - start;
        // Running into the stall limit is reported the same way as running into the deadline.
        EXPECT_EQ(term::Written::EXPIRED, written.end);
        EXPECT_GE(took, row.atLeast);
        EXPECT_LT(took, row.atLeast + 200ms);
        if (row.outputStopped) {
            EXPECT_EQ(0u, written.sent);  // a stopped pty takes nothing at all
            // Output is started again before draining, so an empty drain shows that nothing was
            // queued, not merely that it was held back.
            ASSERT_EQ(0, tcflow(pty.slave(), TCOON));
            EXPECT_EQ("", drain(pty.master()));
            continue;
        }
        EXPECT_GT(written.sent, 0u);
        EXPECT_LT(written.sent, lots.size());
        size_t arrived = drain(pty.master()).size();
        if (row.discard) {
            // `sent` counts what the driver accepted, not what the reader got. Discarding drops
            // accepted bytes still waiting, so fewer arrive; without it the two counts are equal.
            EXPECT_LT(arrived, written.sent);
        } else {
            EXPECT_EQ(written.sent, arrived);
        }
    }
}

TEST(WriteTest, FailuresAreSaid) {
    // A descriptor opened only for reading makes the write fail with EBADF at once, with no
    // terminal involved.
    int readOnly = open("/dev/null", O_RDONLY);
    ASSERT_GE(readOnly, 0);
    term::Written written = term::writeAll(readOnly, "%", 1, Deadline::after(50ms));
    EXPECT_EQ(term::Written::REFUSED, written.end);
    EXPECT_EQ(EBADF, written.error);
    EXPECT_EQ(0u, written.sent);
    close(readOnly);

    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    ASSERT_EQ(0, tcflow(pty.slave(), TCOOFF));
    // No signal is sent here. The output is stopped, so only the flag can end the write before its
    // 1 s deadline, which would give EXPIRED instead.
    stopAsked = true;
    term::WriteRules rules;
    rules.signals.stop = stopIsAsked;
    const std::string lots(64 * 1024, 'x');
    written = term::writeAll(pty.slave(), lots.data(), lots.size(), Deadline::after(1s), rules);
    stopAsked = false;
    EXPECT_EQ(term::Written::STOPPED, written.end);
    // Output runs again, so the next write meets the lost master and not the stopped line.
    tcflow(pty.slave(), TCOON);

    pty.closeMaster();
    written = term::writeAll(pty.slave(), "%", 1, Deadline::after(50ms));
    EXPECT_EQ(term::Written::REFUSED, written.end);
    EXPECT_EQ(EIO, written.error);  // the line went away
}

TEST(ReadTest, WhatIsThereAndWhyNothingIs) {
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    ASSERT_EQ(term::Raw::SET, term::setRaw(pty.slave(), 115200));
    char buffer[8];
    ASSERT_TRUE(pty.send("%0201"));
    term::Got got = term::readWithin(pty.slave(), buffer, sizeof buffer, Deadline::after(1s));
    ASSERT_EQ(term::Got::DATA, got.end);
    EXPECT_EQ("%0201", std::string(buffer, got.count));

    term::Instant start = term::now();
    got = term::readWithin(pty.slave(), buffer, sizeof buffer, Deadline::after(40ms));
    EXPECT_EQ(term::Got::EXPIRED, got.end);
    EXPECT_GE(term::now() - start, 40ms);
    {
        // With VMIN at 1 a blocking read would wait for a byte. The guard makes the descriptor
        // non-blocking for this block and puts the mode back at its end.
        term::NonBlocking nonBlocking(pty.slave());
        EXPECT_EQ(term::Got::NOTHING, term::readNow(pty.slave(), buffer, sizeof buffer).end);
    }
    EXPECT_FALSE(fcntl(pty.slave(), F_GETFL) & O_NONBLOCK);

    int ends[2];
    // A socket pair gives a definite end of input: once one end shuts down its writing side, the
    // other reads zero bytes.
    ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, ends));
    ASSERT_EQ(0, shutdown(ends[1], SHUT_WR));
    EXPECT_EQ(term::Got::END_OF_INPUT,
              term::readWithin(ends[0], buffer, sizeof buffer, Deadline::after(1s)).end);
    close(ends[0]);
    close(ends[1]);

    pty.closeMaster();
    got = term::readWithin(pty.slave(), buffer, sizeof buffer, Deadline::after(1s));
    // A pty whose master went away reads as end of input or fails with EIO,
    // by kernel.
    EXPECT_TRUE(got.end == term::Got::END_OF_INPUT ||
                (got.end == term::Got::FAILED && got.error == EIO));
}

// The kernel's BOTHER, which the C library's termios does not name: a rate
// without a constant.
constexpr tcflag_t otherRate = 0010000;

// A client sets a rate on the slave; the master carries it, a custom one too.
TEST(RateTest, StandardAndCustomRatesBothWays) {
    struct Row {
        long rate;
        bool constant;
    } rows[] = {{9600, true}, {115200, true}, {1000000, true},
                {250000, false}, {117647, false}, {400000, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.rate);
        PtyPair pty;
        ASSERT_TRUE(pty.ok());
        ASSERT_EQ(term::Raw::SET, term::setRaw(pty.slave(), row.rate));
        EXPECT_EQ(row.rate, term::rate(pty.slave()));
        EXPECT_EQ(row.rate, term::rate(pty.master()));
        struct termios tio;
        ASSERT_EQ(0, tcgetattr(pty.slave(), &tio));
        // The whole CBAUD field is compared, not one bit: on common Linux platforms B115200 is
        // 0010002 and so contains the BOTHER bit too.
        EXPECT_EQ(row.constant, (tio.c_cflag & CBAUD) != otherRate);
        EXPECT_EQ(tcflag_t(CS8), tio.c_cflag & CSIZE);
        EXPECT_TRUE(tio.c_cflag & CLOCAL);
        EXPECT_FALSE(tio.c_cflag & (PARENB | CSTOPB | CRTSCTS));
        // With these on, bytes 0x11 and 0x13 would be taken as flow control and a carriage return
        // would arrive as a newline.
        EXPECT_FALSE(tio.c_iflag & (IXON | IXOFF | ICRNL));
        EXPECT_FALSE(tio.c_lflag & (ECHO | ICANON | ISIG));
        EXPECT_FALSE(tio.c_oflag & OPOST);
        // A blocking read returns once at least one byte is there, with no timer.
        EXPECT_EQ(1, tio.c_cc[VMIN]);
        EXPECT_EQ(0, tio.c_cc[VTIME]);
    }
    EXPECT_EQ(-1, term::rate(-1));
    EXPECT_FALSE(term::setRate(-1, 9600));
}

// Gives the line settings that raw mode has to change, such as ECHO, ICANON and VMIN 5, so a
// restore that did not happen would show.
struct termios noisy(int fd) {
    struct termios tio;
    tcgetattr(fd, &tio);
    cfsetospeed(&tio, B4800);
    cfsetispeed(&tio, B4800);
    tio.c_cflag |= PARODD | CSTOPB | HUPCL;
    tio.c_iflag = ICRNL | IXANY;
    tio.c_lflag = ECHO | ICANON;
    tio.c_cc[VMIN] = 5;
    tcsetattr(fd, TCSANOW, &tio);
    // Read back because a driver may adjust what it is given; the caller needs what the line
    // really holds.
    tcgetattr(fd, &tio);
    return tio;
}

bool sameSettings(const struct termios& a, const struct termios& b) {
    // Compared field by field, as a memcmp of the whole struct would also compare any padding
    // bytes.
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 &&
           cfgetospeed(&a) == cfgetospeed(&b);
}

// Held: locked against a second holder, raw; given back: the settings as
// found, the descriptor and the lock gone with it.
TEST(TerminalTest, HeldAndGivenBack) {
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    const struct termios before = noisy(pty.slave());
    int fd;
    {
        term::Terminal line;
        ASSERT_TRUE(line.open(pty.slavePath(), O_CLOEXEC));
        // The number is kept apart because the terminal gives it up in giveBack(), and the test
        // then asks the kernel whether it is closed.
        fd = line.fd();
        EXPECT_TRUE(fcntl(fd, F_GETFL) & O_NONBLOCK);
        EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);
        ASSERT_EQ(term::Terminal::Lock::TAKEN, line.tryLock());
        // Has to come before setRaw(), or the raw settings would be the ones saved and later
        // restored.
        ASSERT_TRUE(line.saveSettings());
        EXPECT_TRUE(sameSettings(before, line.saved()));
        ASSERT_EQ(term::Raw::SET, line.setRaw(1000000));
        EXPECT_FALSE(line.requestLowLatency());  // a pty has no such mode
        line.setBlocking(true);
        EXPECT_FALSE(fcntl(fd, F_GETFL) & O_NONBLOCK);

        // A second open in the same process must be refused as well. A lock owned by the process,
        // as fcntl() record locks are, would let it through.
        term::Terminal other;
        ASSERT_TRUE(other.open(pty.slavePath()));
        EXPECT_EQ(term::Terminal::Lock::HELD, other.tryLock());
        other.release();
        EXPECT_FALSE(other.isOpen());

        term::Terminal::GivenBack given = line.giveBack();
        EXPECT_EQ(0, given.settingsError);
        EXPECT_EQ(0, given.closeError);
        EXPECT_FALSE(line.isOpen());
        EXPECT_EQ(-1, fcntl(fd, F_GETFD));
        struct termios after;
        // Read through the pair's own slave descriptor, which outlives the terminal's.
        tcgetattr(pty.slave(), &after);
        EXPECT_TRUE(sameSettings(before, after));
        EXPECT_EQ(EBADF, line.giveBack().settingsError);  // nothing left to give back

        ASSERT_TRUE(other.open(pty.slavePath()));
        EXPECT_EQ(term::Terminal::Lock::TAKEN, other.tryLock());
        other.saveSettings();
        // Changes the line once more, so that the destructor has something to undo.
        other.setRaw(57600);
    }  // the destructor gives the line back too
    struct termios after;
    tcgetattr(pty.slave(), &after);
    EXPECT_TRUE(sameSettings(before, after));

    term::Terminal none;
    EXPECT_FALSE(none.open("/nonexistent/ttyUSB9"));
    // errno from the failed open must still be there for the caller.
    EXPECT_EQ(ENOENT, errno);
    EXPECT_FALSE(none.isOpen());
}

}  // namespace
