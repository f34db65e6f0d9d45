// The terminal channel on a real pseudo-terminal: line settings applied at
// opening, given back at closing, the lock another program holds, and a
// device that cannot be used.
#include "DevCommUsb.h"
#include "KindsHeard.h"
#include "LineFixture.h"
#include "LineHolder.h"
#include "Report.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

TEST_F(SerialChannelTest, OpeningAppliesRawLineAndKeepsHangUpOnClose) {
    for (bool hangUp : {false, true}) {
        SCOPED_TRACE(hangUp ? "HUPCL set before" : "HUPCL clear before");
        struct termios before = setNoisyLine(pty.slave(), B9600, hangUp);
        seams::applied.clear();

        DevCommUsb channel(pty.slavePath());
        struct termios line = readBack(pty.slave());
        EXPECT_EQ(B115200, cfgetospeed(&line));
        EXPECT_EQ(B115200, cfgetispeed(&line));
        EXPECT_TRUE(line.c_cflag & CREAD);
        EXPECT_TRUE(line.c_cflag & CLOCAL);
        EXPECT_EQ(hangUp, (line.c_cflag & HUPCL) != 0);
        EXPECT_FALSE(line.c_cflag & CRTSCTS);
        EXPECT_FALSE(line.c_cflag & CSTOPB);
        EXPECT_EQ(tcflag_t(IGNBRK), line.c_iflag);
        EXPECT_EQ(0u, line.c_oflag);
        EXPECT_EQ(0u, line.c_lflag);
        EXPECT_EQ(1, line.c_cc[VMIN]);
        EXPECT_EQ(1, line.c_cc[VTIME]);

        // A pty keeps neither size nor parity: look at what the driver was given.
        ASSERT_EQ(2u, seams::applied.size());
        for (const struct termios& given : seams::applied) {
            EXPECT_EQ(tcflag_t(CS8), given.c_cflag & CSIZE);
            EXPECT_FALSE(given.c_cflag & (PARENB | PARODD));
        }

        expectSameSettings(before, channel.savedSettings);
        EXPECT_FALSE(fcntl(channel.ttyFd, F_GETFL) & O_NONBLOCK);
    }
}

TEST_F(SerialChannelTest, SettingsGoBackOnCloseAndOnDestruction) {
    for (bool explicitClose : {true, false}) {
        SCOPED_TRACE(explicitClose ? "closeChannel" : "destructor");
        struct termios before = setNoisyLine(pty.slave(), B4800, true);
        CaptureStderr();
        auto channel = std::make_unique<DevCommUsb>(pty.slavePath());
        if (explicitClose) {
            channel->closeChannel();
            EXPECT_EQ(-1, channel->ttyFd);
            expectSameSettings(before, readBack(pty.slave()));
        }
        channel.reset();
        EXPECT_EQ("", GetCapturedStderr());
        expectSameSettings(before, readBack(pty.slave()));
    }
}

TEST_F(SerialChannelTest, ReopeningAfterCloseSavesTheLineAnew) {
    setNoisyLine(pty.slave(), B4800, false);
    DevCommUsb channel(pty.slavePath());
    channel.closeChannel();

    struct termios between = setNoisyLine(pty.slave(), B19200, true);
    EXPECT_EQ(0, channel.openChannel());
    expectSameSettings(between, channel.savedSettings);
    struct termios raw = readBack(pty.slave());
    EXPECT_EQ(B115200, cfgetospeed(&raw));
    channel.closeChannel();
    expectSameSettings(between, readBack(pty.slave()));
}

TEST_F(SerialChannelTest, ReopeningAnOpenChannelGivesTheLineBackFirst) {
    struct termios before = setNoisyLine(pty.slave(), B2400, true);
    DevCommUsb channel(pty.slavePath());
    EXPECT_EQ(0, channel.openChannel());
    // Had the raw line been saved, the original settings would be lost.
    expectSameSettings(before, channel.savedSettings);
    struct termios raw = readBack(pty.slave());
    EXPECT_EQ(B115200, cfgetospeed(&raw));
    channel.closeChannel();
    expectSameSettings(before, readBack(pty.slave()));
}

// The device number of the process's controlling terminal, 0 for none.
int controllingTerminal() {
    FILE* stat = fopen("/proc/self/stat", "r");
    if (!stat)
        return -1;
    char text[1024] = {0};
    size_t n = fread(text, 1, sizeof text - 1, stat);
    fclose(stat);
    text[n] = '\0';
    // The command name in parentheses may hold blanks: the fields follow its last ')'.
    const char* rest = strrchr(text, ')');
    int ppid = 0, group = 0, session = 0, tty = -1;
    char state = 0;
    if (!rest || sscanf(rest + 1, " %c %d %d %d %d", &state, &ppid, &group, &session, &tty) != 5)
        return -1;
    return tty;
}

// Started without a terminal (setsid, a desktop launcher), the panel must not
// make the line its controlling terminal: its hangup would then end the panel
// by SIGHUP, with no message and no status.
TEST_F(SerialChannelTest, LineNeverBecomesTheControllingTerminal) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (setsid() < 0 || controllingTerminal() != 0)
            _exit(2);
        DevCommUsb channel(pty.slavePath());
        int tty = controllingTerminal();
        channel.closeChannel();
        _exit(tty == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    EXPECT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(0, WEXITSTATUS(status)) << "1: the line became its terminal; 2: setsid failed";
}


// A second program waits for the line; it takes it with the settings found
// before either touched it, or, when the holder keeps it, gives up and sends
// nothing.
TEST_F(SerialChannelTest, LineHeldByAnotherProgram) {
    struct Row {
        const char* why;
        long holdMillis;
        bool taken;
        long waitedAtLeast, waitedAtMost;
    } rows[] = {
        {"let go within the wait", 300, true, 250, 1500},
        {"held beyond it", 2600, false, 1900, 2550},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        struct termios before = setNoisyLine(pty.slave(), B4800, true);
        tcflush(pty.master(), TCIFLUSH);
        LineHolder holder(pty.slavePath(), row.holdMillis);
        ASSERT_TRUE(holder.holding());
        struct termios held = readBack(pty.slave());

        {
            DevCommUsb channel(pty.slavePath(), DevCommUsb::unopened);
            KindsHeard heard(channel);
            CaptureStderr();
            auto start = std::chrono::steady_clock::now();
            channel.openChannel();
            long waited = millisSince(start);
            char reply[16];
            Exchange sent = channel.exchange("%0501020126&D1", reply, 14);
            std::string errors = GetCapturedStderr();
            EXPECT_GE(waited, row.waitedAtLeast);
            EXPECT_LE(waited, row.waitedAtMost);
            EXPECT_EQ(row.taken, channel.isOpen());
            if (row.taken) {
                expectSameSettings(before, channel.savedSettings);
            } else {
                EXPECT_EQ(-1, channel.ttyFd);
                EXPECT_EQ(Exchange::NOT_OPEN, sent);
                EXPECT_EQ(std::string("line busy: another program is using ") +
                              pty.slavePath() + "\n",
                          errors);
                EXPECT_EQ(std::vector<Trouble>{Trouble::LINE_BUSY}, heard.kinds);
                expectSameSettings(held, readBack(pty.slave()));
                struct pollfd out = {pty.master(), POLLIN, 0};
                EXPECT_EQ(0, poll(&out, 1, 50));  // nothing went out
            }
        }
        holder.join();
        expectSameSettings(before, readBack(pty.slave()));
    }
}

// Opened step by step, as the panel's main loop does, no step waits: each
// tries the lock once. The line is taken once the holder lets go, with the
// settings found before either touched it; a channel closed while waiting
// gives the descriptor back and leaves the line as the holder has it.
TEST_F(SerialChannelTest, OpeningStepByStepNeverWaits) {
    for (bool giveUpWaiting : {false, true}) {
        SCOPED_TRACE(giveUpWaiting ? "closed while waiting" : "waited for");
        struct termios before = setNoisyLine(pty.slave(), B4800, true);
        LineHolder holder(pty.slavePath(), 300);
        ASSERT_TRUE(holder.holding());
        struct termios held = readBack(pty.slave());
        DevCommUsb channel(pty.slavePath(), DevCommUsb::unopened);
        long longestStep = 0;
        int steps = 0;
        Opening opening = Opening::WAITING;
        auto start = std::chrono::steady_clock::now();
        while (opening == Opening::WAITING && millisSince(start) < 1500) {
            auto stepStart = std::chrono::steady_clock::now();
            opening = channel.openStep();
            longestStep = std::max(longestStep, millisSince(stepStart));
            ++steps;
            if (giveUpWaiting && steps == 3)
                break;
            usleep(10000);
        }
        EXPECT_LT(longestStep, 50);
        if (giveUpWaiting) {
            EXPECT_EQ(Opening::WAITING, opening);
            EXPECT_FALSE(channel.isOpen());
            channel.closeChannel();
            EXPECT_EQ(-1, channel.ttyFd);
            expectSameSettings(held, readBack(pty.slave()));
        } else {
            EXPECT_EQ(Opening::OPEN, opening);
            EXPECT_GT(steps, 5);
            expectSameSettings(before, channel.savedSettings);
            channel.closeChannel();
        }
        holder.join();
        expectSameSettings(before, readBack(pty.slave()));
    }
}

TEST_F(SerialChannelTest, ClosingAClosedChannelReportsAndChangesNothing) {
    auto channel = std::make_unique<DevCommUsb>(pty.slavePath());
    channel->closeChannel();
    CaptureStderr();
    channel->closeChannel();
    EXPECT_EQ("DevCommUsb::~DevCommUsb(): tcsetattr(): Bad file descriptor\n",
              GetCapturedStderr());
    EXPECT_EQ(-1, channel->ttyFd);

    CaptureStderr();
    seams::applied.clear();
    channel.reset();
    EXPECT_EQ("", GetCapturedStderr());
    EXPECT_TRUE(seams::applied.empty());
}

// Whatever fails while giving the line back, the descriptor (and with it the
// lock) is released, and the destructor has nothing left to do.
TEST_F(SerialChannelTest, ClosingAlwaysReleasesTheDescriptor) {
    struct Row {
        const char* why;
        int tcsetattrFailures;
        int closeFailures;
        std::string errors;
        bool settingsBack;
    } rows[] = {
        {"restoring the settings fails", 1, 0,
         "DevCommUsb::~DevCommUsb(): tcsetattr(): Input/output error\n", false},
        {"close fails", 0, 1, "DevCommUsb::~DevCommUsb(): close(): Input/output error\n", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        struct termios before = setNoisyLine(pty.slave(), B4800, false);
        auto channel = std::make_unique<DevCommUsb>(pty.slavePath());
        int fd = channel->ttyFd;
        CaptureStderr();
        seams::tcsetattrFailures = row.tcsetattrFailures;
        seams::closeFailures = row.closeFailures;
        channel->closeChannel();
        EXPECT_EQ(row.errors, GetCapturedStderr());
        EXPECT_EQ(-1, channel->ttyFd);
        EXPECT_EQ(-1, fcntl(fd, F_GETFD));
        if (row.settingsBack)
            expectSameSettings(before, readBack(pty.slave()));

        // The lock went with the descriptor.
        int other = open(pty.slavePath(), O_RDWR | O_NOCTTY);
        EXPECT_EQ(0, flock(other, LOCK_EX | LOCK_NB));
        close(other);

        // The destructor must not touch a number the system may have reused.
        CaptureStderr();
        seams::applied.clear();
        channel.reset();
        EXPECT_EQ("", GetCapturedStderr());
        EXPECT_TRUE(seams::applied.empty());
        seams::reset();
    }
}

// A line that cannot be used: one line naming why, a channel that holds
// nothing and says why, and nothing sent or ended.
TEST_F(SerialChannelTest, UnusableDevicesLeaveAClosedChannelThatSaysWhy) {
    const std::string dir = makeTempDir();
    const std::string plainFile = dir + "/not-a-tty";
    int fd = open(plainFile.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    close(fd);
    struct Row {
        const char* why;
        std::string path;
        std::string line;
        int error;
    } rows[] = {
        {"no such device", dir + "/ttyUSB9",
         "CommChannel::openChannel(\"" + dir + "/ttyUSB9\"): No such file or directory", ENOENT},
        {"no terminal", plainFile,
         "CommChannel::CommChannel(): tcgetattr(): Inappropriate ioctl for device", ENOTTY},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        DevCommUsb channel(row.path.c_str(), DevCommUsb::unopened);
        KindsHeard heard(channel);
        CaptureStderr();
        channel.openChannel();
        char reply[16];
        Exchange sent = channel.exchange("%0501020126&D1", reply, 14);
        EXPECT_FALSE(channel.isOpen());
        ASSERT_TRUE(channel.lineGone());
        EXPECT_EQ(row.line, channel.lineLoss()->line);
        EXPECT_EQ(row.error, channel.lineLoss()->error);
        channel.closeChannel();
        EXPECT_EQ(row.line + "\n", GetCapturedStderr());
        EXPECT_EQ(std::vector<Trouble>{Trouble::LINE_UNUSABLE}, heard.kinds);
        EXPECT_EQ(Exchange::LINE_GONE, sent);
    }
    // The plain file's descriptor went with the failed open, lock and all.
    fd = open(plainFile.c_str(), O_RDWR);
    EXPECT_EQ(0, flock(fd, LOCK_EX | LOCK_NB));
    close(fd);
    unlink(plainFile.c_str());
    rmdir(dir.c_str());
}

TEST_F(SerialChannelTest, DefaultDeviceIsTheGatewaysLine) {
    if (access("/dev/ttyUSB0", F_OK) == 0)
        GTEST_SKIP() << "a gateway device is present";
    CaptureStderr();
    DevCommUsb channel;
    EXPECT_EQ("CommChannel::openChannel(\"/dev/ttyUSB0\"): No such file or directory\n",
              GetCapturedStderr());
    EXPECT_TRUE(channel.lineGone());
}

}  // namespace
