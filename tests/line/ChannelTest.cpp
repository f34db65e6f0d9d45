// The terminal channel on a real pseudo-terminal: line settings applied at
// opening, given back at closing, and the exits of an unusable device.
#include "DevCommUsb.h"
#include "KindsHeard.h"
#include "LineHolder.h"
#include "LineSeams.h"
#include "PtyPair.h"
#include "Report.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

struct termios readBack(int fd) {
    struct termios settings;
    memset(&settings, 0, sizeof settings);
    EXPECT_EQ(0, tcgetattr(fd, &settings));
    return settings;
}

void expectSameSettings(const struct termios& want, const struct termios& got) {
    EXPECT_EQ(want.c_iflag, got.c_iflag);
    EXPECT_EQ(want.c_oflag, got.c_oflag);
    EXPECT_EQ(want.c_cflag, got.c_cflag);
    EXPECT_EQ(want.c_lflag, got.c_lflag);
    EXPECT_EQ(want.c_line, got.c_line);
    EXPECT_EQ(0, memcmp(want.c_cc, got.c_cc, sizeof want.c_cc));
    EXPECT_EQ(cfgetispeed(&want), cfgetispeed(&got));
    EXPECT_EQ(cfgetospeed(&want), cfgetospeed(&got));
}

// Settings far from what the channel applies, so that giving them back (or
// keeping what must be kept) shows.
struct termios setNoisyLine(int fd, speed_t speed, bool hangUpOnClose) {
    struct termios settings = readBack(fd);
    cfsetospeed(&settings, speed);
    cfsetispeed(&settings, speed);
    settings.c_cflag |= PARODD | CSTOPB | CRTSCTS;
    settings.c_cflag &= ~(CLOCAL | HUPCL);
    if (hangUpOnClose)
        settings.c_cflag |= HUPCL;
    settings.c_iflag = ICRNL | IXANY | BRKINT;
    settings.c_oflag = OPOST | ONLCR;
    settings.c_lflag = ECHO | ICANON | ISIG;
    settings.c_cc[VMIN] = 5;
    settings.c_cc[VTIME] = 7;
    EXPECT_EQ(0, tcsetattr(fd, TCSANOW, &settings));
    return readBack(fd);
}

std::string makeTempDir() {
    char pattern[] = "/tmp/servo-serial-XXXXXX";
    const char* dir = mkdtemp(pattern);
    return dir ? dir : "";
}

class SerialChannelTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(pty.ok());
        seams::reset();
    }
    void TearDown() override { seams::reset(); }

    PtyPair pty;
};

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
        EXPECT_FALSE(channel.serialFlagsChanged);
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

long millisSince(std::chrono::steady_clock::time_point start) {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::steady_clock::now() - start).count());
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

        KindsHeard heard;
        CaptureStderr();
        auto start = std::chrono::steady_clock::now();
        auto channel = std::make_unique<DevCommUsb>(pty.slavePath());
        long waited = millisSince(start);
        char reply[16];
        Exchange sent = channel->exchange("%0501020126&D1", reply, 14);
        std::string errors = GetCapturedStderr();
        EXPECT_GE(waited, row.waitedAtLeast);
        EXPECT_LE(waited, row.waitedAtMost);
        EXPECT_EQ(row.taken, channel->isOpen());
        if (row.taken) {
            expectSameSettings(before, channel->savedSettings);
        } else {
            EXPECT_EQ(-1, channel->ttyFd);
            EXPECT_EQ(Exchange::NOT_OPEN, sent);
            EXPECT_EQ(std::string("line busy: another program is using ") + pty.slavePath() +
                          "\n",
                      errors);
            EXPECT_EQ(std::vector<Trouble>{Trouble::LINE_BUSY}, heard.kinds);
            expectSameSettings(held, readBack(pty.slave()));
            struct pollfd out = {pty.master(), POLLIN, 0};
            EXPECT_EQ(0, poll(&out, 1, 50));  // nothing went out
        }
        channel.reset();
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

struct SettingsCase {
    const char* why;
    int baudRate, dataBits, parity, stopBits;
    bool xonXoff, rtsCts;
    bool failFirstRead;
    speed_t speed;
    tcflag_t size;
    tcflag_t parityFlags;
    bool twoStopBits;
};

const tcflag_t odd = PARENB | PARODD;
const SettingsCase settingsCases[] = {
    {"the gateway's line", 115200, 8, 0, 1, false, false, false, B115200, CS8, 0, false},
    {"600", 600, 8, 0, 1, false, false, false, B600, CS8, 0, false},
    {"1200", 1200, 8, 0, 1, false, false, false, B1200, CS8, 0, false},
    {"2400", 2400, 8, 0, 1, false, false, false, B2400, CS8, 0, false},
    {"4800", 4800, 8, 0, 1, false, false, false, B4800, CS8, 0, false},
    {"9600", 9600, 8, 0, 1, false, false, false, B9600, CS8, 0, false},
    {"19200", 19200, 8, 0, 1, false, false, false, B19200, CS8, 0, false},
    {"38400", 38400, 8, 0, 1, false, false, false, B38400, CS8, 0, false},
    {"57600", 57600, 8, 0, 1, false, false, false, B57600, CS8, 0, false},
    {"230400", 230400, 8, 0, 1, false, false, false, B230400, CS8, 0, false},
    {"460800", 460800, 8, 0, 1, false, false, false, B460800, CS8, 0, false},
    {"576000", 576000, 8, 0, 1, false, false, false, B576000, CS8, 0, false},
    {"921600", 921600, 8, 0, 1, false, false, false, B921600, CS8, 0, false},
    {"300 is not offered", 300, 8, 0, 1, false, false, false, B115200, CS8, 0, false},
    {"500000 is not offered", 500000, 8, 0, 1, false, false, false, B115200, CS8, 0, false},
    {"0 is not offered", 0, 8, 0, 1, false, false, false, B115200, CS8, 0, false},
    {"5 bits", 115200, 5, 0, 1, false, false, false, B115200, CS5, 0, false},
    {"6 bits", 115200, 6, 0, 1, false, false, false, B115200, CS6, 0, false},
    {"7 bits", 115200, 7, 0, 1, false, false, false, B115200, CS7, 0, false},
    {"4 bits", 115200, 4, 0, 1, false, false, false, B115200, CS8, 0, false},
    {"9 bits", 115200, 9, 0, 1, false, false, false, B115200, CS8, 0, false},
    {"0 bits", 115200, 0, 0, 1, false, false, false, B115200, CS8, 0, false},
    {"7 bits, parity 3", 115200, 7, 3, 1, false, false, false, B115200, CS8, 0, false},
    {"7 bits, parity 4", 115200, 7, 4, 1, false, false, false, B115200, CS8, 0, false},
    {"8 bits, parity 3", 115200, 8, 3, 1, false, false, false, B115200, CS8, 0, false},
    {"8 bits, parity 4", 115200, 8, 4, 1, false, false, false, B115200, CS8, 0, false},
    {"odd parity", 115200, 8, 1, 1, false, false, false, B115200, CS8, odd, false},
    {"even parity", 115200, 8, 2, 1, false, false, false, B115200, CS8, PARENB, false},
    {"parity 5", 115200, 8, 5, 1, false, false, false, B115200, CS8, 0, false},
    {"parity -1", 115200, 8, -1, 1, false, false, false, B115200, CS8, 0, false},
    {"0 stop bits", 115200, 8, 0, 0, false, false, false, B115200, CS8, 0, false},
    {"2 stop bits", 115200, 8, 0, 2, false, false, false, B115200, CS8, 0, true},
    {"3 stop bits", 115200, 8, 0, 3, false, false, false, B115200, CS8, 0, false},
    {"software flow control", 115200, 8, 0, 1, true, false, false, B115200, CS8, 0, false},
    {"hardware flow control", 115200, 8, 0, 1, false, true, false, B115200, CS8, 0, false},
    {"first read fails", 9600, 7, 2, 2, false, false, true, B9600, CS7, PARENB, true},
};

// What steps 2 to 4 alone build on an all-zero base.
struct termios builtFromNothing(const SettingsCase& row) {
    struct termios settings;
    memset(&settings, 0, sizeof settings);
    cfsetospeed(&settings, row.speed);
    cfsetispeed(&settings, row.speed);
    settings.c_cflag |= row.size | row.parityFlags | CREAD | CLOCAL;
    if (row.twoStopBits)
        settings.c_cflag |= CSTOPB;
    settings.c_iflag = row.xonXoff ? (IGNBRK | IXON | IXOFF) : IGNBRK;
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 1;
    return settings;
}

void expectFirstPass(const SettingsCase& row, const struct termios& base,
                     const struct termios& given) {
    if (row.failFirstRead) {
        expectSameSettings(builtFromNothing(row), given);
        return;
    }
    EXPECT_EQ(row.speed, cfgetospeed(&given));
    EXPECT_EQ(row.speed, cfgetispeed(&given));
    EXPECT_EQ(row.size, given.c_cflag & CSIZE);
    EXPECT_EQ(row.parityFlags, given.c_cflag & (PARENB | PARODD));
    EXPECT_EQ(row.twoStopBits, (given.c_cflag & CSTOPB) != 0);
    EXPECT_EQ(tcflag_t(CREAD | CLOCAL), given.c_cflag & (CREAD | CLOCAL));
    EXPECT_EQ(base.c_cflag & HUPCL, given.c_cflag & HUPCL);
    EXPECT_EQ(row.xonXoff ? tcflag_t(IGNBRK | IXON | IXOFF) : tcflag_t(IGNBRK),
              given.c_iflag);
    EXPECT_EQ(0u, given.c_oflag);
    EXPECT_EQ(0u, given.c_lflag);
    EXPECT_EQ(1, given.c_cc[VMIN]);
    EXPECT_EQ(1, given.c_cc[VTIME]);
    EXPECT_EQ(base.c_cc[VINTR], given.c_cc[VINTR]);
    EXPECT_EQ(base.c_line, given.c_line);
}

TEST_F(SerialChannelTest, SetNewSettingsCases) {
    DevCommUsb channel(pty.slavePath());
    for (const SettingsCase& row : settingsCases) {
        SCOPED_TRACE(row.why);
        struct termios base = setNoisyLine(pty.slave(), B1200, true);
        seams::applied.clear();
        seams::tcgetattrFailures = row.failFirstRead ? 1 : 0;

        CaptureStderr();
        EXPECT_EQ(0, channel.setNewSettings(row.baudRate, row.dataBits, row.parity,
                                            row.stopBits, row.xonXoff, row.rtsCts));
        EXPECT_EQ(row.failFirstRead
                      ? "CommChannel::setNewSettings(): tcgetattr(): Input/output error\n"
                      : "",
                  GetCapturedStderr());

        ASSERT_EQ(2u, seams::applied.size());
        expectFirstPass(row, base, seams::applied[0]);
        // Hardware flow control reaches the device only with the second pass.
        EXPECT_FALSE(seams::applied[0].c_cflag & CRTSCTS);
        EXPECT_EQ(row.rtsCts, (seams::applied[1].c_cflag & CRTSCTS) != 0);
        EXPECT_EQ(row.rtsCts, (readBack(pty.slave()).c_cflag & CRTSCTS) != 0);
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

TEST_F(SerialChannelTest, RaisesRtsKeepingTheOtherModemLines) {
    struct Row {
        const char* why;
        bool readFails;
        int linesBefore;
        int linesAfter;
    } rows[] = {
        {"DTR kept", false, TIOCM_DTR, TIOCM_DTR | TIOCM_RTS},
        {"RTS already up", false, TIOCM_RTS, TIOCM_RTS},
        {"unreadable lines", true, TIOCM_DTR, TIOCM_RTS},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        seams::reset();
        seams::driver.active = true;
        seams::driver.modemGetFails = row.readFails;
        seams::driver.modemLines = row.linesBefore;
        DevCommUsb channel(pty.slavePath());
        EXPECT_EQ(1, seams::driver.modemSets);
        EXPECT_EQ(row.linesAfter, seams::driver.modemLines);
    }
}

TEST_F(SerialChannelTest, LowLatencyWhileOpenFormerFlagsAfter) {
    const int other = ASYNC_SPD_HI | ASYNC_SKIP_TEST;
    struct Row {
        const char* why;
        bool supported;
        int flagsBefore;
        int flagsWhileOpen;
        int setsWhileOpen;
        int setsInAll;
    } rows[] = {
        {"driver offers it", true, other, other | ASYNC_LOW_LATENCY, 1, 2},
        {"already low latency", true, other | ASYNC_LOW_LATENCY,
         other | ASYNC_LOW_LATENCY, 0, 0},
        {"driver without it", false, other, other, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        struct termios before = setNoisyLine(pty.slave(), B9600, false);
        seams::reset();
        seams::driver.active = true;
        seams::driver.serialSupported = row.supported;
        seams::driver.serialFlags = row.flagsBefore;

        CaptureStderr();
        auto channel = std::make_unique<DevCommUsb>(pty.slavePath());
        EXPECT_EQ(row.flagsWhileOpen, seams::driver.serialFlags);
        EXPECT_EQ(row.setsWhileOpen, seams::driver.serialSets);
        channel.reset();
        EXPECT_EQ("", GetCapturedStderr());
        EXPECT_EQ(row.flagsBefore, seams::driver.serialFlags);
        EXPECT_EQ(row.setsInAll, seams::driver.serialSets);
        expectSameSettings(before, readBack(pty.slave()));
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
        KindsHeard heard;
        CaptureStderr();
        auto channel = std::make_unique<DevCommUsb>(row.path.c_str());
        char reply[16];
        Exchange sent = channel->exchange("%0501020126&D1", reply, 14);
        EXPECT_FALSE(channel->isOpen());
        ASSERT_TRUE(channel->lineGone());
        EXPECT_EQ(row.line, channel->lineLoss()->line);
        EXPECT_EQ(row.error, channel->lineLoss()->error);
        channel->closeChannel();
        channel.reset();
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
