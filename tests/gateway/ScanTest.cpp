// servo-gateway --scan without --baud: the whole sweep at each common rate,
// against servo-bus-sim with servos at three of them. A sweep at one rate
// waits out the transaction timeout for each silent id, so this one run
// takes about half a minute.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "LineSettings.h"
#include "SimProcess.h"

namespace {

TEST(BusScanTest, WithoutBaudEveryCommonRateIsTriedInTurn)
{
    SimProcess bus(BUS_SIM_PATH, {"--servo", "1", "--servo", "200:MX-64@117647", "--servo",
                                  "3:AX-18@57600", "--servo", "9@9600"});
    ASSERT_FALSE(bus.path().empty());
    struct termios before = settingsOf(bus.path());

    std::string out;
    FILE* scan = popen((std::string(SERVO_GATEWAY_PATH) + " --scan --bus " + bus.path() +
                        " 2>/dev/null").c_str(), "r");
    ASSERT_NE(nullptr, scan);
    char chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, scan)) > 0)
        out.append(chunk, n);
    int status = pclose(scan);

    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ("servo 1 at 1000000 baud: model 12 (AX-12/AX-12A), firmware 24\n"
              "servo 200 at 117647 baud: model 310 (MX-64), firmware 24\n"
              "servo 3 at 57600 baud: model 18 (AX-18), firmware 24\n"
              "servo 9 at 9600 baud: model 12 (AX-12/AX-12A), firmware 24\n"
              "Found 4 servos: 1 at 1000000 baud, 200 at 117647 baud, 3 at 57600 baud, "
              "9 at 9600 baud.\n",
              out);
    // Set to nine rates in turn, the line is given back as it was found.
    struct termios after = settingsOf(bus.path());
    EXPECT_EQ(cfgetospeed(&before), cfgetospeed(&after));
    EXPECT_EQ(before.c_cflag, after.c_cflag);
    EXPECT_EQ(before.c_lflag, after.c_lflag);
}

}  // namespace
