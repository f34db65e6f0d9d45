// The simulator's fault options, its line handling across clients, and its
// command-line side: trace, link, clean exit.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Instructions.h"
#include "SimLine.h"
#include "SimProcess.h"

using simtest::frame;
using simtest::RawLine;
using simtest::replyData;

namespace {

constexpr int kPort = 1;
constexpr int kLimit1 = 12, kLimit2 = 14, kLimit3 = 16;
const std::string kPing1 = "%01010101&FC";
const std::string kPing1Reply = "%01010100&FD";

// Whether some trace line is the time ("  12.3 ms"), then exactly rest.
bool hasTraceLine(const std::string& trace, const std::string& rest)
{
    std::istringstream lines(trace);
    std::string line;
    while (std::getline(lines, line)) {
        size_t digits = line.find_first_not_of(' ');
        size_t unit = line.find(" ms  ");
        if (digits == std::string::npos || unit == std::string::npos || unit < digits + 3)
            continue;
        std::string time = line.substr(digits, unit - digits);
        bool numeric = time.find_first_not_of("0123456789.") == std::string::npos &&
                       time[time.size() - 2] == '.';
        if (numeric && line.substr(unit + 5) == rest)
            return true;
    }
    return false;
}

// Asks once through the panel's channel; the reply text, or "" on failure.
std::string askText(const std::string& path, const std::string& request, int limit)
{
    DevCommUsb line(path.c_str());
    char reply[32] = {0};
    return line.txRx(request.c_str(), reply, limit) ? reply : "";
}

TEST(SimFaultTest, EachFaultDoesWhatItSays)
{
    struct Row {
        std::vector<std::string> args;
        std::string request;
        std::string reply;    // what the panel's channel collects; "" for none
    };
    const Row rows[] = {
        {{}, kPing1, kPing1Reply},
        {{"--silent"}, kPing1, ""},
        {{"--delay", "150"}, kPing1, ""},
        {{"--delay", "20"}, kPing1, kPing1Reply},
        {{"--absent", "2"}, "%01010102&FB", "%01010180&7D"},
        {{"--absent", "2", "--absent", "1"}, kPing1, "%01010180&7D"},
        {{"--absent", "2"}, kPing1, kPing1Reply},
        // The flags in every status byte of that servo, on top of its own; not in another's.
        {{"--error-flags", "1:24"}, kPing1, "%01010124&D9"},
        {{"--error-flags", "1:24"}, "%0501020124&D3", "%050103240002&D1"},
        {{"--error-flags", "2:0x01"}, "%01010102&FB", "%01010101&FC"},
        {{"--error-flags", "2:24"}, kPing1, kPing1Reply},
        {{"--error-flags", "2:24", "--absent", "2"}, "%01010102&FB", "%01010180&7D"},
        {{"--bad-checksum"}, kPing1, "%01010100&FE"},
        // Within the reply timer even when they add up.
        {{"--junk", "--split"}, "%0501020124&D3", "%050103000002&F5"},
        {{"--pace", "--split", "--delay", "10"}, "%0501020124&D3", "%050103000002&F5"},
    };
    for (const Row& row : rows) {
        std::string args;
        for (const std::string& a : row.args)
            args += a + " ";
        SCOPED_TRACE(args);
        SimProcess sim(GATEWAY_SIM_PATH, row.args);
        ASSERT_FALSE(sim.path().empty());
        int limit = static_cast<int>(row.reply.empty() ? kLimit1 : row.reply.size());
        EXPECT_EQ(row.reply, askText(sim.path(), row.request, limit));
    }
}

TEST(SimFaultTest, JunkComesBeforeTheReplyAndSplitSpreadsIt)
{
    SimProcess junk(GATEWAY_SIM_PATH, {"--junk"});
    RawLine junkLine(junk.path());
    ASSERT_TRUE(junkLine.send(kPing1));
    std::string text = junkLine.receive(64, 0.3);
    ASSERT_GT(text.find('%'), 0u) << text;
    EXPECT_EQ(std::string::npos, text.substr(0, text.find('%')).find('%'));
    EXPECT_EQ(kPing1Reply, text.substr(text.find('%')));

    SimProcess split(GATEWAY_SIM_PATH, {"--split"});
    RawLine splitLine(split.path());
    ASSERT_TRUE(splitLine.send(kPing1));
    EXPECT_EQ(kPing1Reply, splitLine.receive(kPing1Reply.size(), 1.0));
    EXPECT_GT(splitLine.reads(), 3) << "the reply came in one piece";
}

TEST(SimFaultTest, PaceTakesTheLinesCharacterTime)
{
    SimProcess sim(GATEWAY_SIM_PATH, {"--pace"});
    RawLine line(sim.path());
    const std::string request = "%0501020124&D3";
    double start = simtest::monotonicSeconds();
    ASSERT_TRUE(line.send(request));
    EXPECT_EQ("%050103000002&F5", line.receive(16, 1.0));
    // 14 characters in and 16 out at 86.8 us each: a floor, not a speed figure.
    EXPECT_GE(simtest::monotonicSeconds() - start, 30 * 86.8e-6);
}

TEST(SimFaultTest, HangupClosesTheLineAfterNRequestsAndExits)
{
    SimProcess sim(GATEWAY_SIM_PATH, {"--hangup-after", "2"});
    RawLine line(sim.path());
    ASSERT_TRUE(line.isOpen());
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(line.send(kPing1));
        EXPECT_EQ(kPing1Reply, line.receive(kPing1Reply.size(), 1.0));
    }
    int status = sim.waitExit(3000);
    ASSERT_NE(-1, status) << "still running after its last request";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    line.send(kPing1);
    EXPECT_EQ("", line.receive(1, 0.3));
    EXPECT_TRUE(line.hungUp());
}

TEST(SimFaultTest, AnswersAClientThatClosesAndReopensTheLine)
{
    SimProcess sim(GATEWAY_SIM_PATH, {});
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EQ(kPing1Reply, askText(sim.path(), kPing1, kLimit1));
    }
    // A client that leaves in the middle of a request, and one that leaves
    // its reply unread, spoil nothing for the next.
    {
        RawLine gone(sim.path());
        gone.send("%05010201");
    }
    {
        RawLine gone(sim.path());
        gone.send(kPing1);
        // Its reply must be on the line before the next client opens it, or
        // that client would be sent another's reply, which no client can
        // tell from its own.
        struct pollfd p = {gone.fd(), POLLIN, 0};
        ASSERT_EQ(1, poll(&p, 1, 2000));
    }
    EXPECT_EQ(kPing1Reply, askText(sim.path(), kPing1, kLimit1));
}

TEST(SimFaultTest, TraceShowsEachRequestAndReplyFrame)
{
    SimProcess sim(GATEWAY_SIM_PATH, {"--trace"});
    EXPECT_EQ("%050103000002&F5", askText(sim.path(), "%0501020124&D3", kLimit3));
    EXPECT_EQ("", askText(sim.path(), "%0501020124&D4", kLimit3));
    EXPECT_NE("", askText(sim.path(), "%030102010A&EF", kLimit2));
    EXPECT_NE("", askText(sim.path(), "%0501020132&C5", kLimit3));
    // A frame cannot drive the terminal that shows the trace.
    EXPECT_EQ("", askText(sim.path(), "%\x1b[2J\x9b\\&FC", kLimit3));
    std::string trace = sim.stderrText();
    const char* lines[] = {
        "<- %0501020124&D3  READ_WORD servo 1 addr 36 (Present Position)",
        "-> %050103000002&F5  status 00, value 512",
        "<- %0501020124&D4  no reply: bad checksum",
        "<- %030102010A&EF  READ_BYTE servo 1 addr 10 (Reserved)",
        "<- %0501020132&C5  READ_WORD servo 1 addr 50 (beyond the table)",
        "-> %050103080000&EF  status 08, value 0",
        "<- %\\x1B[2J\\x9B\\\\&FC  no reply: not uppercase hex",
    };
    for (const char* rest : lines) {
        SCOPED_TRACE(rest);
        EXPECT_TRUE(hasTraceLine(trace, rest)) << trace;
    }
    EXPECT_EQ(std::string::npos, trace.find('\x1b'));
}

TEST(SimFaultTest, LinkPointsAtTheLineAndGoesAtExit)
{
    char dir[] = "/tmp/sim-link.XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(dir));
    std::string link = std::string(dir) + "/ttyUSB0";
    std::string path;
    {
        SimProcess sim(GATEWAY_SIM_PATH, {"--link", link});
        ASSERT_FALSE(sim.path().empty());
        path = sim.path();
        char target[256] = {0};
        ASSERT_GT(readlink(link.c_str(), target, sizeof target - 1), 0);
        EXPECT_EQ(path, target);
        EXPECT_EQ(kPing1Reply, askText(link, kPing1, kLimit1));
        sim.stop();
    }
    struct stat st;
    EXPECT_NE(0, lstat(link.c_str(), &st)) << "link left behind";
    rmdir(dir);
}

TEST(SimFaultTest, StopsCleanlyOnTermAndInt)
{
    for (int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(sig);
        SimProcess sim(GATEWAY_SIM_PATH, {"--delay", "5000"});
        RawLine line(sim.path());
        line.send(kPing1);   // it is in the middle of its delay when stopped
        kill(sim.pid(), sig);
        int status = sim.waitExit(2000);
        EXPECT_TRUE(status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
}

TEST(SimFaultTest, RejectsBadOptions)
{
    for (std::vector<std::string> args : {std::vector<std::string>{"--delay", "soon"},
                                         {"--hangup-after", "0"}, {"--frobnicate"}, {"extra"},
                                         {"--error-flags", "1"}, {"--error-flags", "1:"},
                                         {"--error-flags", "1:100"}, {"--error-flags", "x:24"},
                                         {"--error-flags", "1:-4"}, {"--error-flags", "3:24"}}) {
        SCOPED_TRACE(args[0]);
        SimProcess sim(GATEWAY_SIM_PATH, args);
        EXPECT_TRUE(sim.path().empty());
        int status = sim.waitExit(2000);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status;
        EXPECT_NE(std::string::npos, sim.stderrText().find("gateway-sim"));
    }
}

// Faults of the line rather than of the gateway: a reply in two pieces, the
// client's output stopped, the line gone in the middle of a reply.
TEST(SimFaultTest, LineFaultsDoWhatTheySay)
{
    {
        SimProcess sim(GATEWAY_SIM_PATH, {"--split-pause", "150"});
        RawLine line(sim.path());
        ASSERT_TRUE(line.send(kPing1));
        EXPECT_EQ(kPing1Reply.substr(0, 6), line.receive(12, 0.1));
        EXPECT_EQ(kPing1Reply.substr(6), line.receive(6, 1.0));
    }
    {
        SimProcess sim(GATEWAY_SIM_PATH, {"--stall-after", "1"});
        RawLine line(sim.path());
        ASSERT_TRUE(line.send(kPing1));
        EXPECT_EQ(kPing1Reply, line.receive(12, 1.0));
        // Characters other than '%' are nothing to the simulator.
        int probe = open(sim.path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        bool stalled = false;
        for (int i = 0; i < 100 && !stalled; ++i, usleep(10000))
            stalled = write(probe, "x", 1) < 0 && errno == EAGAIN;
        EXPECT_TRUE(stalled) << "the line still takes the client's output";
        close(probe);
    }
    {
        SimProcess sim(GATEWAY_SIM_PATH, {"--hangup-in-reply", "2"});
        RawLine line(sim.path());
        ASSERT_TRUE(line.send(kPing1));
        EXPECT_EQ(kPing1Reply, line.receive(12, 1.0));
        ASSERT_TRUE(line.send(kPing1));
        EXPECT_EQ(kPing1Reply.substr(0, 6), line.receive(12, 1.0));
        EXPECT_TRUE(line.hungUp());
        int status = sim.waitExit(3000);
        EXPECT_TRUE(status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
}

}  // namespace
