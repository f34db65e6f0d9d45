// What the channel asks of the driver: the settings setNewSettings builds
// for every rate, size, parity and flow control, RTS, and low-latency mode
// while the line is open; the seams show what a pseudo-terminal would drop.
#include "DevCommUsb.h"
#include "LineFixture.h"

#include <linux/serial.h>
#include <sys/ioctl.h>

#include <memory>

namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// A row holds the arguments of one setNewSettings call, up to rtsCts, then whether its first
// tcgetattr fails, then the flags expected in the first struct handed to the driver.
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

// PARENB turns parity on and PARODD makes it odd, so the even row expects PARENB alone.
const tcflag_t odd = PARENB | PARODD;
// Values that are not offered fall back instead of failing: rate 300 gives B115200, 9 data bits
// give CS8, 3 stop bits give one. Parity 3 and 4 also override the size, so 7 bits with parity 3
// expects CS8 and no parity.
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
    // Zeroed so that no stray stack bytes enter the field by field comparison, which covers all of
    // c_cc.
    memset(&settings, 0, sizeof settings);
    // The rate lives in bits of c_cflag on Linux, so the flags below are added with |=; a plain
    // assignment would wipe it.
    cfsetospeed(&settings, row.speed);
    cfsetispeed(&settings, row.speed);
    settings.c_cflag |= row.size | row.parityFlags | CREAD | CLOCAL;
    if (row.twoStopBits)
        settings.c_cflag |= CSTOPB;
    settings.c_iflag = row.xonXoff ? (IGNBRK | IXON | IXOFF) : IGNBRK;
    // VMIN 1 makes a blocking read wait for at least one character.
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 1;
    return settings;
}

void expectFirstPass(const SettingsCase& row, const struct termios& base,
                     const struct termios& given) {
    // After a failed read there is nothing of the line's to keep, so the whole struct is known in
    // advance and base is ignored.
    if (row.failFirstRead) {
        expectSameSettings(builtFromNothing(row), given);
        return;
    }
    EXPECT_EQ(row.speed, cfgetospeed(&given));
    EXPECT_EQ(row.speed, cfgetispeed(&given));
    // The size is a field of several bits, not a flag: CS8 contains the bits of CS6 and CS7, so it
    // is masked with CSIZE and compared as a whole.
    EXPECT_EQ(row.size, given.c_cflag & CSIZE);
    EXPECT_EQ(row.parityFlags, given.c_cflag & (PARENB | PARODD));
    // The noisy base has CSTOPB and PARODD set, so rows that expect neither show that the channel
    // clears them.
    EXPECT_EQ(row.twoStopBits, (given.c_cflag & CSTOPB) != 0);
    EXPECT_EQ(tcflag_t(CREAD | CLOCAL), given.c_cflag & (CREAD | CLOCAL));
    // HUPCL comes from the line as it was found; here it must survive the change, as must the
    // interrupt character and line discipline below.
    EXPECT_EQ(base.c_cflag & HUPCL, given.c_cflag & HUPCL);
    // Compared whole, because the ICRNL, IXANY and BRKINT of the base must be gone as well.
    EXPECT_EQ(row.xonXoff ? tcflag_t(IGNBRK | IXON | IXOFF) : tcflag_t(IGNBRK),
              given.c_iflag);
    EXPECT_EQ(0u, given.c_oflag);
    EXPECT_EQ(0u, given.c_lflag);
    EXPECT_EQ(1, given.c_cc[VMIN]);
    EXPECT_EQ(1, given.c_cc[VTIME]);
    EXPECT_EQ(base.c_cc[VINTR], given.c_cc[VINTR]);
    EXPECT_EQ(base.c_line, given.c_line);
}

// One channel goes through all the rows, and the line is made noisy again before each, so a
// setting left by the previous row cannot pass for the expected one.
TEST_F(SerialChannelTest, SetNewSettingsCases) {
    DevCommUsb channel(pty.slavePath());
    for (const SettingsCase& row : settingsCases) {
        SCOPED_TRACE(row.why);
        struct termios base = setNoisyLine(pty.slave(), B1200, true);
        // Cleared after setNoisyLine, which goes through the same seam and would add an entry of
        // its own.
        seams::applied.clear();
        // Set after setNoisyLine too, since its own reads would use up the failure meant for
        // setNewSettings.
        seams::tcgetattrFailures = row.failFirstRead ? 1 : 0;

        CaptureStderr();
        // The result is 0 even when the first read fails; that failure shows in the message on
        // stderr.
        EXPECT_EQ(0, channel.setNewSettings(row.baudRate, row.dataBits, row.parity,
                                            row.stopBits, row.xonXoff, row.rtsCts));
        EXPECT_EQ(row.failFirstRead
                      ? "CommChannel::setNewSettings(): tcgetattr(): Input/output error\n"
                      : "",
                  GetCapturedStderr());

        // An ASSERT, because the lines below index both entries.
        ASSERT_EQ(2u, seams::applied.size());
        expectFirstPass(row, base, seams::applied[0]);
        // Hardware flow control reaches the device only with the second pass.
        EXPECT_FALSE(seams::applied[0].c_cflag & CRTSCTS);
        EXPECT_EQ(row.rtsCts, (seams::applied[1].c_cflag & CRTSCTS) != 0);
        // The pseudo-terminal keeps this flag, so it can also be read back from the line. The base
        // had it on, so false means it was turned off.
        EXPECT_EQ(row.rtsCts, (readBack(pty.slave()).c_cflag & CRTSCTS) != 0);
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
        // Puts modemSets back to 0, so that the count below belongs to this row's channel.
        seams::reset();
        // The fake has to be ready before the channel is constructed, because the constructor is
        // what raises RTS.
        seams::driver.active = true;
        seams::driver.modemGetFails = row.readFails;
        seams::driver.modemLines = row.linesBefore;
        DevCommUsb channel(pty.slavePath());
        // One set is expected in each row, even where RTS is already up. When the lines cannot be
        // read there is nothing to merge with, so DTR is lost and RTS alone remains.
        EXPECT_EQ(1, seams::driver.modemSets);
        EXPECT_EQ(row.linesAfter, seams::driver.modemLines);
    }
}

TEST_F(SerialChannelTest, LowLatencyWhileOpenFormerFlagsAfter) {
    // Two flags that have nothing to do with latency, there to show that the channel adds its own
    // flag without disturbing others.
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
    // Setting the flag on opening and restoring it on closing makes 1 set, then 2 in all. A driver
    // already in low latency gets none, since there is nothing to change or give back.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        // Kept to compare with the line after the channel is gone.
        struct termios before = setNoisyLine(pty.slave(), B9600, false);
        seams::reset();
        seams::driver.active = true;
        seams::driver.serialSupported = row.supported;
        seams::driver.serialFlags = row.flagsBefore;

        CaptureStderr();
        auto channel = std::make_unique<DevCommUsb>(pty.slavePath());
        EXPECT_EQ(row.flagsWhileOpen, seams::driver.serialFlags);
        EXPECT_EQ(row.setsWhileOpen, seams::driver.serialSets);
        // Destroying the channel gives the flags and the line settings back, so the checks below
        // must follow it.
        channel.reset();
        // Nothing may be printed, not even in the row where the driver refuses the request with
        // ENOTTY: low latency is optional.
        EXPECT_EQ("", GetCapturedStderr());
        EXPECT_EQ(row.flagsBefore, seams::driver.serialFlags);
        EXPECT_EQ(row.setsInAll, seams::driver.serialSets);
        expectSameSettings(before, readBack(pty.slave()));
    }
}

}  // namespace
