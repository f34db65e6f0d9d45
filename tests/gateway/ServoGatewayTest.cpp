// servo-gateway end to end: the panel's own channel on the gateway's pty,
// servo-bus-sim on the bus side, and every packet the bus saw compared byte
// for byte with what the request must become.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "BusTrace.h"
#include "Instructions.h"
#include "SimLine.h"
#include "LineSettings.h"
#include "SimProcess.h"

using bustest::packet;
using simtest::frame;

namespace {

constexpr int kPort = 1;
constexpr int kRead = 0x02, kWrite = 0x03, kRegWrite = 0x04, kAction = 0x05, kReset = 0x06,
              kSyncWrite = 0x83, kPingBus = 0x01, kBroadcast = 0xFE;
constexpr int kTimeout = 0x80;

std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

void sleepMs(int ms)
{
    struct timespec ts = {ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0) {
    }
}

// What the gateway reads from a servo before its first write to it.
std::string learn(int id)
{
    return packet(id, kRead, {5, 12});
}

// What the gateway sends first, to hear whether the line echoes.
const std::string kEchoProbe = packet(kBroadcast, kPingBus, {});

// servo-bus-sim with servo-gateway on its line, both tracing.
class GatewayOnBus {
public:
    explicit GatewayOnBus(std::vector<std::string> busArgs = {},
                          std::vector<std::string> gatewayArgs = {})
        : bus(BUS_SIM_PATH, joined({"--trace"}, busArgs)),
          gateway(SERVO_GATEWAY_PATH, joined({"--bus", bus.path(), "--trace"}, gatewayArgs))
    {
    }

    bool started() const { return !bus.path().empty() && !gateway.path().empty(); }

    // The packets the bus has received so far, once at least count have come.
    std::vector<std::string> busPackets(size_t count = 0)
    {
        double deadline = simtest::monotonicSeconds() + 2.0;
        std::vector<std::string> got = bustest::texts(bus.stderrText(), "<-");
        while (got.size() < count && simtest::monotonicSeconds() < deadline) {
            sleepMs(5);
            got = bustest::texts(bus.stderrText(), "<-");
        }
        return got;
    }

    SimProcess bus;
    SimProcess gateway;
};

struct Row {
    std::vector<int> request;
    int limit;
    std::string reply;               // what the panel's channel collects; "" for none
    std::vector<std::string> bus;    // the packets it becomes, in order
};

// Asks each row through the panel's channel; the bus must see exactly the
// row's packets, after the echo probe, and nothing else.
void runRows(GatewayOnBus& setup, const std::vector<Row>& rows)
{
    ASSERT_TRUE(setup.started()) << setup.gateway.stderrText();
    DevCommUsb line(setup.gateway.path().c_str());
    std::vector<std::string> expected = {kEchoProbe};
    for (const Row& row : rows) {
        std::string request = frame(row.request);
        SCOPED_TRACE(request);
        char reply[32] = {0};
        bool answered = line.txRx(request.c_str(), reply, row.limit);
        EXPECT_EQ(row.reply, answered ? reply : "");
        expected.insert(expected.end(), row.bus.begin(), row.bus.end());
        std::vector<std::string> seen = setup.busPackets(expected.size());
        ASSERT_EQ(expected, seen) << setup.gateway.stderrText();
    }
    // Nothing more comes afterwards: no late retry, no stray packet.
    sleepMs(50);
    EXPECT_EQ(expected, setup.busPackets());
}

TEST(ServoGatewayTest, EveryInstructionBecomesItsPacketOnTheBus)
{
    GatewayOnBus setup;
    runRows(setup, {
        {{PING, kPort, 1, 1}, 12, frame({PING, kPort, 1, 0}), {packet(1, kPingBus, {})}},
        {{READ_BYTE, kPort, 2, 1, 43}, 14, frame({READ_BYTE, kPort, 2, 0, 35}),
         {packet(1, kRead, {43, 1})}},
        {{READ_WORD, kPort, 2, 1, 36}, 16, "%050103000002&F5", {packet(1, kRead, {36, 2})}},
        {{READ_POSITION, kPort, 1, 2}, 16, frame({READ_POSITION, kPort, 3, 0, 0x00, 0x01}),
         {packet(2, kRead, {36, 2})}},
        // The first write to a servo learns its Status Return Level first.
        {{WRITE_BYTE, kPort, 3, 1, 25, 1}, 12, frame({WRITE_BYTE, kPort, 1, 0}),
         {learn(1), packet(1, kWrite, {25, 1})}},
        {{WRITE_WORD, kPort, 4, 1, 32, 0x2C, 0x01}, 12, frame({WRITE_WORD, kPort, 1, 0}),
         {packet(1, kWrite, {32, 0x2C, 0x01})}},
        {{REG_WRITE_BYTE, kPort, 3, 2, 25, 1}, 12, frame({REG_WRITE_BYTE, kPort, 1, 0}),
         {learn(2), packet(2, kRegWrite, {25, 1})}},
        {{REG_WRITE_WORD, kPort, 4, 2, 32, 200, 0}, 12, frame({REG_WRITE_WORD, kPort, 1, 0}),
         {packet(2, kRegWrite, {32, 200, 0})}},
        {{ACTION, kPort, 0}, 10, "%020100&FD", {packet(kBroadcast, kAction, {})}},
        // A servo holds one registered write: the later one was applied.
        {{READ_WORD, kPort, 2, 2, 32}, 16, frame({READ_WORD, kPort, 3, 0, 200, 0}),
         {packet(2, kRead, {32, 2})}},
        {{GOTO_POSITION, kPort, 5, 1, 0x58, 0x02, 0x64, 0x00}, 12, frame({GOTO_POSITION, kPort, 1, 0}),
         {packet(1, kWrite, {30, 0x58, 0x02, 0x64, 0x00})}},
        {{WRITE_POSITION, kPort, 5, 2, 0x90, 0x01, 0x64, 0x00}, 12,
         frame({WRITE_POSITION, kPort, 1, 0}), {packet(2, kRegWrite, {30, 0x90, 0x01, 0x64, 0x00})}},
        {{SYNC_WRITE_BYTE, kPort, 5, 25, 1, 0, 2, 0}, 10, frame({SYNC_WRITE_BYTE, kPort, 0}),
         {packet(kBroadcast, kSyncWrite, {25, 1, 1, 0, 2, 0})}},
        {{SYNC_WRITE_WORD, kPort, 7, 30, 1, 0x00, 0x02, 2, 0x00, 0x01}, 10, "%080100&F7",
         {packet(kBroadcast, kSyncWrite, {30, 2, 1, 0x00, 0x02, 2, 0x00, 0x01})}},
        {{READ_WORD, kPort, 2, 2, 30}, 16, frame({READ_WORD, kPort, 3, 0, 0x00, 0x01}),
         {packet(2, kRead, {30, 2})}},
        // Servo 1 comes back from a reset as id 1 still.
        {{RESET, kPort, 1, 1}, 12, frame({RESET, kPort, 1, 0}), {packet(1, kReset, {})}},
        // A reset servo may have new levels: they are learnt again.
        {{WRITE_BYTE, kPort, 3, 1, 25, 1}, 12, frame({WRITE_BYTE, kPort, 1, 0}),
         {learn(1), packet(1, kWrite, {25, 1})}},
        {{SYNC_WRITE_WORD, kPort, 1, 30}, 10, "%080100&F7", {}},   // no servos listed
    });
}

// The same exchanges on a one-wire bus that hears itself, with and without
// --echo: the replies stay right, and without it the user is told once.
TEST(ServoGatewayTest, EchoOfTheBusIsReadBackAndDropped)
{
    const std::vector<Row> rows = {
        {{PING, kPort, 1, 2}, 12, frame({PING, kPort, 1, 0}), {packet(2, kPingBus, {})}},
        {{READ_WORD, kPort, 2, 1, 36}, 16, "%050103000002&F5", {packet(1, kRead, {36, 2})}},
        {{WRITE_WORD, kPort, 4, 1, 32, 100, 0}, 12, frame({WRITE_WORD, kPort, 1, 0}),
         {learn(1), packet(1, kWrite, {32, 100, 0})}},
        {{SYNC_WRITE_WORD, kPort, 4, 32, 2, 50, 0}, 10, "%080100&F7",
         {packet(kBroadcast, kSyncWrite, {32, 2, 2, 50, 0})}},
        {{READ_WORD, kPort, 2, 2, 32}, 16, frame({READ_WORD, kPort, 3, 0, 50, 0}),
         {packet(2, kRead, {32, 2})}},
    };
    const char* note = "echoes what is sent; run with --echo";
    for (bool flag : {true, false}) {
        SCOPED_TRACE(flag ? "--echo" : "no --echo");
        GatewayOnBus setup({"--echo"}, flag ? std::vector<std::string>{"--echo"}
                                            : std::vector<std::string>{});
        runRows(setup, rows);
        std::string err = setup.gateway.stderrText();
        size_t first = err.find(note);
        EXPECT_EQ(!flag, first != std::string::npos) << err;
        EXPECT_EQ(std::string::npos, first == std::string::npos ? first : err.find(note, first + 1))
            << "told more than once";
    }
}

TEST(ServoGatewayTest, NoValidStatusGivesTheTimeoutBitAfterOneRetry)
{
    struct Case {
        const char* what;
        std::vector<std::string> busArgs;
        Row row;
    };
    const Case cases[] = {
        {"silent servo", {"--absent", "2"},
         {{PING, kPort, 1, 2}, 12, frame({PING, kPort, 1, kTimeout}),
          {packet(2, kPingBus, {}), packet(2, kPingBus, {})}}},
        {"silent bus", {"--silent"},
         {{READ_WORD, kPort, 2, 1, 36}, 16, frame({READ_WORD, kPort, 3, kTimeout, 0, 0}),
          {packet(1, kRead, {36, 2}), packet(1, kRead, {36, 2})}}},
        {"bad checksum", {"--bad-checksum"},
         {{READ_BYTE, kPort, 2, 1, 43}, 14, frame({READ_BYTE, kPort, 2, kTimeout, 0}),
          {packet(1, kRead, {43, 1}), packet(1, kRead, {43, 1})}}},
        // Their statuses overlap on the bus: something answered, unreadably.
        {"two servos at the id", {"--servo", "1", "--servo", "1:AX-18"},
         {{PING, kPort, 1, 1}, 12, frame({PING, kPort, 1, kTimeout | 0x10}),
          {packet(1, kPingBus, {}), packet(1, kPingBus, {})}}},
        {"no servo with that id", {},
         {{PING, kPort, 1, 3}, 12, frame({PING, kPort, 1, kTimeout}),
          {packet(3, kPingBus, {}), packet(3, kPingBus, {})}}},
        // Its level stays unknown, so the write's own status is awaited.
        {"a servo that answers nothing", {"--absent", "1"},
         {{WRITE_WORD, kPort, 4, 1, 30, 0, 2}, 12, frame({WRITE_WORD, kPort, 1, kTimeout}),
          {learn(1), learn(1), packet(1, kWrite, {30, 0, 2}), packet(1, kWrite, {30, 0, 2})}}},
        {"another port", {}, {{PING, 2, 1, 1}, 12, frame({PING, 2, 1, kTimeout}), {}}},
        {"the broadcast id", {},
         {{READ_BYTE, kPort, 2, kBroadcast, 3}, 14, frame({READ_BYTE, kPort, 2, kTimeout, 0}), {}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GatewayOnBus setup(c.busArgs);
        runRows(setup, {c.row});
    }
}

// Below level 2 a write gets no status, so none is awaited: the gateway's
// trace shows the packet go out and the reply follow with nothing received
// between.
TEST(ServoGatewayTest, StatusReturnLevelSaysWhatIsAwaited)
{
    GatewayOnBus setup;
    runRows(setup, {
        {{WRITE_BYTE, kPort, 3, 1, 16, 1}, 12, frame({WRITE_BYTE, kPort, 1, 0}),
         {learn(1), packet(1, kWrite, {16, 1})}},
        // Its levels are read again after a write to them.
        {{WRITE_WORD, kPort, 4, 1, 32, 100, 0}, 12, frame({WRITE_WORD, kPort, 1, 0}),
         {learn(1), packet(1, kWrite, {32, 100, 0})}},
        {{READ_WORD, kPort, 2, 1, 32}, 16, frame({READ_WORD, kPort, 3, 0, 100, 0}),
         {packet(1, kRead, {32, 2})}},
        {{REG_WRITE_BYTE, kPort, 3, 1, 25, 1}, 12, frame({REG_WRITE_BYTE, kPort, 1, 0}),
         {packet(1, kRegWrite, {25, 1})}},
        {{ACTION, kPort, 0}, 10, "%020100&FD", {packet(kBroadcast, kAction, {})}},
        {{WRITE_BYTE, kPort, 3, 1, 16, 2}, 12, frame({WRITE_BYTE, kPort, 1, 0}),
         {packet(1, kWrite, {16, 2})}},
        {{WRITE_BYTE, kPort, 3, 1, 25, 0}, 12, frame({WRITE_BYTE, kPort, 1, 0}),
         {learn(1), packet(1, kWrite, {25, 0})}},
    });
    std::vector<bustest::TraceLine> lines = bustest::traceLines(setup.gateway.stderrText());
    int unawaited = 0;
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
        if (lines[i].arrow != "=>" || lines[i].what.find("no status at Status Return Level 1") ==
                                          std::string::npos)
            continue;
        ++unawaited;
        size_t next = i + 1;
        while (next + 1 < lines.size() && lines[next].arrow == "--")
            ++next;
        EXPECT_EQ("->", lines[next].arrow) << lines[i].text;
    }
    EXPECT_EQ(3, unawaited) << setup.gateway.stderrText();
}

// A SYNC_WRITE whose one packet would pass the 255 its length byte counts
// goes out as whole packets, one after the other, and every servo gets its
// value.
TEST(ServoGatewayTest, ALongSyncWriteGoesOutAsWholePackets)
{
    std::vector<int> words = {SYNC_WRITE_WORD, kPort, 1 + 84 * 3, 30};
    std::vector<int> firstWords = {30, 2}, restWords = {30, 2};
    for (int i = 0; i < 84; ++i) {
        std::vector<int> entry = {1 + i % 2, (300 + i) & 0xFF, (300 + i) >> 8};
        std::vector<int>& part = i < 83 ? firstWords : restWords;
        words.insert(words.end(), entry.begin(), entry.end());
        part.insert(part.end(), entry.begin(), entry.end());
    }
    std::vector<int> bytes = {SYNC_WRITE_BYTE, kPort, 1 + 127 * 2, 25};
    std::vector<int> firstBytes = {25, 1}, restBytes = {25, 1};
    for (int i = 0; i < 127; ++i) {
        std::vector<int> entry = {1 + i % 2, (i / 2) % 2};
        std::vector<int>& part = i < 125 ? firstBytes : restBytes;
        bytes.insert(bytes.end(), entry.begin(), entry.end());
        part.insert(part.end(), entry.begin(), entry.end());
    }
    GatewayOnBus setup;
    runRows(setup, {
        {words, 10, "%080100&F7",
         {packet(kBroadcast, kSyncWrite, firstWords), packet(kBroadcast, kSyncWrite, restWords)}},
        {{READ_WORD, kPort, 2, 1, 30}, 16, frame({READ_WORD, kPort, 3, 0, 382 & 0xFF, 382 >> 8}),
         {packet(1, kRead, {30, 2})}},
        {{READ_WORD, kPort, 2, 2, 30}, 16, frame({READ_WORD, kPort, 3, 0, 383 & 0xFF, 383 >> 8}),
         {packet(2, kRead, {30, 2})}},
        {bytes, 10, "%070100&F8",
         {packet(kBroadcast, kSyncWrite, firstBytes), packet(kBroadcast, kSyncWrite, restBytes)}},
        {{READ_BYTE, kPort, 2, 1, 25}, 14, frame({READ_BYTE, kPort, 2, 0, 1}),
         {packet(1, kRead, {25, 1})}},
    });
}

// Where the bus line is not waited for, its loss ends the gateway as it
// always did: with --exit-on-loss, and for a pseudo-terminal named by its
// own path, whose number the next terminal opened may get.
TEST(ServoGatewayTest, ABusNotWaitedForEndsTheGatewayWhenItGoesAndClosesItsLine)
{
    struct Case {
        const char* what;
        bool link;                          // the gateway's --bus is a link to the bus
        std::vector<std::string> options;   // the gateway's
        std::string note;                   // the line after the loss's, if any
    };
    const Case cases[] = {
        {"--exit-on-loss", true, {"--exit-on-loss"}, ""},
        {"a pseudo-terminal's own path", false, {},
         " is not waited for: a pseudo-terminal's number goes to the next terminal opened"},
    };
    char dir[] = "/tmp/servo-gateway-loss.XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(dir));
    const std::string link = std::string(dir) + "/ttyUSB0";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SimProcess bus(BUS_SIM_PATH, c.link ? std::vector<std::string>{"--link", link}
                                            : std::vector<std::string>{});
        ASSERT_FALSE(bus.path().empty());
        std::string busPath = c.link ? link : bus.path();
        SimProcess gateway(SERVO_GATEWAY_PATH, joined({"--bus", busPath}, c.options));
        ASSERT_FALSE(gateway.path().empty()) << gateway.stderrText();
        simtest::RawLine client(gateway.path());
        ASSERT_TRUE(client.send(frame({PING, kPort, 1, 1})));
        EXPECT_EQ(frame({PING, kPort, 1, 0}), client.receive(12, 1.0));
        bus.stop();
        int status = gateway.waitExit(3000);
        EXPECT_TRUE(status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
        std::string gone = "servo-gateway: the bus line " + busPath + " went away: Input/output error\n";
        std::string err = gateway.stderrText();
        if (c.note.empty())
            EXPECT_EQ(gone, err);
        else
            EXPECT_EQ(0u, err.find(gone + "servo-gateway: " + busPath + c.note)) << err;
        EXPECT_EQ("", client.receive(1, 0.5));
        EXPECT_TRUE(client.hungUp());
    }
    rmdir(dir);
}

TEST(ServoGatewayTest, HoldsTheBusAloneAndGivesItBackAsFound)
{
    SimProcess bus(BUS_SIM_PATH, {});
    ASSERT_FALSE(bus.path().empty());
    struct termios before = settingsOf(bus.path());
    for (int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(sig);
        SimProcess gateway(SERVO_GATEWAY_PATH, {"--bus", bus.path()});
        ASSERT_FALSE(gateway.path().empty()) << gateway.stderrText();
        struct termios during = settingsOf(bus.path());
        EXPECT_EQ(B1000000, cfgetospeed(&during));
        EXPECT_EQ(0u, during.c_lflag & (ICANON | ECHO | ISIG));
        EXPECT_EQ(static_cast<tcflag_t>(CS8), during.c_cflag & (CSIZE | PARENB | CSTOPB));

        SimProcess second(SERVO_GATEWAY_PATH, {"--bus", bus.path()});
        EXPECT_TRUE(second.path().empty());
        int status = second.waitExit(3000);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
        EXPECT_NE(std::string::npos,
                  second.stderrText().find("servo-gateway: the bus line " + bus.path() +
                                           " is in use by another program"))
            << second.stderrText();

        kill(gateway.pid(), sig);
        status = gateway.waitExit(3000);
        EXPECT_TRUE(status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        struct termios after = settingsOf(bus.path());
        EXPECT_EQ(before.c_iflag, after.c_iflag);
        EXPECT_EQ(before.c_oflag, after.c_oflag);
        EXPECT_EQ(before.c_cflag, after.c_cflag);
        EXPECT_EQ(before.c_lflag, after.c_lflag);
        EXPECT_EQ(cfgetospeed(&before), cfgetospeed(&after));
        EXPECT_EQ(before.c_cc[VMIN], after.c_cc[VMIN]);
        EXPECT_EQ(before.c_cc[VTIME], after.c_cc[VTIME]);
    }
}

// A rate that termios has no constant for goes through termios2.
TEST(ServoGatewayTest, RunsAtARateWithoutATermiosConstant)
{
    GatewayOnBus setup({"--baud", "250000", "--pace"}, {"--baud", "250000"});
    runRows(setup, {{{READ_WORD, kPort, 2, 2, 36}, 16, frame({READ_WORD, kPort, 3, 0, 0x00, 0x01}),
                     {packet(2, kRead, {36, 2})}}});
    EXPECT_NE(std::string::npos, setup.gateway.stderrText().find(" at 250000 baud"));
}

// At the rate given, the lines are as they have always been; a servo at
// another rate is not there (servo 1 would come first). Two servos at one id
// are not listed, but said.
TEST(ServoGatewayTest, ScanListsTheServosOnTheBus)
{
    struct Case {
        std::vector<std::string> busArgs;
        std::string baud;
        std::string first;   // the first line of output: the first servo found
        std::string note;    // in standard error, if any
    };
    const Case cases[] = {
        {{"--absent", "1"}, "1000000", "servo 2: model 12, firmware 24", ""},
        {{"--servo", "1", "--servo", "5:AX-18@57600"}, "57600", "servo 5: model 18, firmware 24", ""},
        {{"--servo", "1", "--servo", "1:AX-18", "--servo", "4"}, "1000000",
         "servo 4: model 12, firmware 24",
         "servo-gateway: id 1 answered, but unreadably: two servos may share it\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.baud);
        SimProcess bus(BUS_SIM_PATH, c.busArgs);
        SimProcess scan(SERVO_GATEWAY_PATH, {"--bus", bus.path(), "--scan", "--baud", c.baud});
        EXPECT_EQ(c.first, scan.path());
        int status = scan.waitExit(20000);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        if (!c.note.empty()) {
            EXPECT_NE(std::string::npos, scan.stderrText().find(c.note)) << scan.stderrText();
        }
    }
}

}  // namespace
