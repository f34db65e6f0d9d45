// What the line's tests share: a pseudo-terminal fixture with the channel
// on its slave, and the settings read back and compared field by field.
#ifndef SERVO_PANEL_TESTS_LINEFIXTURE_H
#define SERVO_PANEL_TESTS_LINEFIXTURE_H

#include <stdlib.h>
#include <string.h>
#include <termios.h>

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "LineSeams.h"
#include "PtyPair.h"

inline struct termios readBack(int fd) {
    struct termios settings;
    memset(&settings, 0, sizeof settings);
    EXPECT_EQ(0, tcgetattr(fd, &settings));
    return settings;
}

inline void expectSameSettings(const struct termios& want, const struct termios& got) {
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
inline struct termios setNoisyLine(int fd, speed_t speed, bool hangUpOnClose) {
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

inline std::string makeTempDir() {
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

inline long millisSince(std::chrono::steady_clock::time_point start) {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::steady_clock::now() - start).count());
}

#endif
