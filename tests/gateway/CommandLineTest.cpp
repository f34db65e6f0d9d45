// The command lines of the three gateway programs: a mistake is told in one
// line with its exit status, and --help gives the usage and, for the
// gateways, the instruction table they work by.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

#include "SimProcess.h"

namespace {

// Status 2 goes with a mistake in the options, status 1 with a bus line that cannot be used.
TEST(CommandLineTest, MistakesAreToldInOneLine)
{
    struct Case {
        const char* binary;
        std::vector<std::string> args;
        int status;
        std::string message;     // in standard error
    };
    // Some cases also fix the order of checks. A bad --baud beside /dev/null gives status 2, so
    // the options are judged before the line is opened. An --absent 1 ahead of --servo 7 is
    // refused, so servo ids are checked only once all options are read. Servos given as 1, 7, 5
    // are listed in rising order.
    const Case cases[] = {
        {SERVO_GATEWAY_PATH, {}, 2,
         "servo-gateway: --bus DEVICE is needed, e.g. --bus /dev/ttyUSB0"},
        {SERVO_GATEWAY_PATH, {"--bus", "/dev/null"}, 1,
         "servo-gateway: the bus line /dev/null is no terminal"},
        {SERVO_GATEWAY_PATH, {"--bus", "/nonexistent/ttyUSB9"}, 1,
         "servo-gateway: cannot open the bus line /nonexistent/ttyUSB9: No such file or directory"},
        {SERVO_GATEWAY_PATH, {"--bus", "/dev/null", "--baud", "fast"}, 2,
         "servo-gateway: bad rate for --baud: fast (bits per second, e.g. 1000000)"},
        {SERVO_GATEWAY_PATH, {"--frobnicate"}, 2, "Try 'servo-gateway --help'."},
        {BUS_SIM_PATH, {"--absent", "3"}, 2,
         "servo-bus-sim: --absent 3: no such servo; the simulated servos are 1 and 2"},
        {BUS_SIM_PATH, {"--baud", "0"}, 2, "servo-bus-sim: bad number for --baud: 0"},
        {GATEWAY_SIM_PATH, {"--absent", "3"}, 2,
         "gateway-sim: --absent 3: no such servo; the simulated servos are 1 and 2"},
        {GATEWAY_SIM_PATH, {"--servo", "1", "--servo", "7", "--servo", "5", "--error-flags", "2:24"},
         2, "gateway-sim: --error-flags 2: no such servo; the simulated servos are 1, 5 and 7"},
        {BUS_SIM_PATH, {"--absent", "1", "--servo", "7"}, 2,
         "servo-bus-sim: --absent 1: no such servo; the simulated servo is 7"},
        {GATEWAY_SIM_PATH, {"--servo", "254"}, 2, "gateway-sim: bad id for --servo: 254 (0 to 253)"},
        {BUS_SIM_PATH, {"--servo", "3:"}, 2,
         "servo-bus-sim: bad servo for --servo: 3: (ID[:MODEL][@BAUD], e.g. 3:AX-18@57600)"},
        {GATEWAY_SIM_PATH, {"--servo", "3:XL-320"}, 2,
         "gateway-sim: unknown model for --servo: 3:XL-320 (a model number 0 to 65535, or a name "
         "such as AX-18 or MX-28)"},
        {BUS_SIM_PATH, {"--servo", "3:65536"}, 2,
         "servo-bus-sim: unknown model for --servo: 3:65536 (a model number 0 to 65535, or a name "
         "such as AX-18 or MX-28)"},
        // 2000000 / (value + 1) gives 2000000 or 1000000 there, nothing between.
        {BUS_SIM_PATH, {"--servo", "3@1500000"}, 2,
         "servo-bus-sim: bad rate for --servo: 3@1500000 (no Baud Rate, 2000000 / (value + 1), "
         "is within 3 % of it)"},
        {BUS_SIM_PATH, {"--baud", "1500000"}, 2,
         "servo-bus-sim: --baud 1500000: no Baud Rate, 2000000 / (value + 1), is within 3 % of "
         "it, so no servo can run at it"},
    };
    for (const Case& c : cases) {
        // The test for an empty list comes first because the case without options has no args[0].
        SCOPED_TRACE(c.args.empty() ? std::string("no options") : c.args[0]);
        SimProcess p(c.binary, c.args);
        int status = p.waitExit(3000);
        // WEXITSTATUS means something only after a normal exit, so a program ended by a signal or
        // still running must not pass by chance.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == c.status) << status;
        // No path may have been announced: the program has to give up before it offers a line to
        // connect to.
        EXPECT_EQ("", p.path());
        std::string err = p.stderrText();
        // The added newline makes the message end its line, so extra words after it fail. Text
        // before or after is allowed, since a usage mistake may also print the "Try ... --help"
        // hint.
        EXPECT_NE(std::string::npos, err.find(c.message + "\n")) << err;
    }
}

// The whole of standard output and error of a short run, and its status.
std::string runToEnd(const std::string& command, int& status)
{
    std::string text;
    // The command goes through the shell, which joins standard error to the pipe, so a program
    // path with spaces or other shell characters would be split.
    FILE* out = popen((command + " 2>&1").c_str(), "r");
    // Leaves status untouched. The caller starts it at -1, which does not count as a normal exit,
    // so a failed popen() fails the test.
    if (!out)
        return text;
    char chunk[4096];
    size_t n;
    // Reads to the end before pclose(), so a long help text cannot fill the pipe and leave the
    // program stuck or cut off.
    while ((n = fread(chunk, 1, sizeof chunk, out)) > 0)
        text.append(chunk, n);
    // The form is that of waitpid(), not a plain exit code, hence the WIFEXITED and WEXITSTATUS at
    // the caller.
    status = pclose(out);
    return text;
}

TEST(CommandLineTest, EachProgramAnswersHelpWithItsUsage)
{
    const struct {
        const char* binary;
        std::string usage;
    } programs[] = {
        {SERVO_GATEWAY_PATH, "Usage: servo-gateway --bus DEVICE [OPTION]...\n"},
        {BUS_SIM_PATH, "Usage: servo-bus-sim [OPTION]...\n"},
        {GATEWAY_SIM_PATH, "Usage: gateway-sim [OPTION]...\n"},
    };
    for (const auto& p : programs) {
        for (const char* option : {"-h", "--help"}) {
            SCOPED_TRACE(std::string(p.binary) + " " + option);
            int status = -1;
            std::string text = runToEnd(std::string(p.binary) + " " + option, status);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
            // The usage must be the very first output. A text shorter than it just compares
            // unequal.
            EXPECT_EQ(p.usage, text.substr(0, p.usage.size()));
            // The instruction table is the one the gateways work by.
            if (p.binary != std::string(BUS_SIM_PATH)) {
                // One entry stands for the table. It shows both the gateway's own instruction and
                // the servo write it turns into, with the goal at address 30 and the speed right
                // after it. The bus simulator is left out, as it plays servos and no gateway.
                EXPECT_NE(std::string::npos, text.find("  0x10 GOTO_POSITION id goal(word) "
                                                       "speed(word) -> status\n       as WRITE "
                                                       "(0x03) to id: 30, goal(word), speed(word)\n"));
            }
        }
    }
}

}  // namespace
