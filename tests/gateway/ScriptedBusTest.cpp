// servo-gateway against a bus that the test plays itself, byte by byte, on
// the master side of a pty: stale input, answers from the wrong servo, cut
// short, split, with error flags only, late, echoed, and a bus that takes no
// data.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "BusPeer.h"
#include "BusTrace.h"
#include "Instructions.h"
#include "ScriptedBus.h"
#include "SimLine.h"
#include "SimProcess.h"

using bustest::packet;
using bustest::ScriptedBus;
using simtest::frame;

namespace {

constexpr int kPing = 0x01, kRead = 0x02, kWrite = 0x03;
const std::string kEchoProbe = packet(0xFE, kPing, {});

void sleepMs(int ms)
{
    struct timespec ts = {ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0) {
    }
}

// The status of servo 1 for a READ of registers 5 to 16: return delay 500 us
// and this Status Return Level.
std::string table(int level)
{
    std::vector<int> registers(12, 0);
    registers[0] = 250;
    registers[11] = level;
    return packet(1, 0x00, registers);
}

struct Attempt {
    std::string expect;               // the packet the gateway must send
    std::vector<std::string> answer;  // pieces, 5 ms apart; none: silence
};

struct Step {
    std::vector<int> request;
    std::vector<Attempt> attempts;
    std::string reply;
    std::string stale = "";   // put on the bus before the request
};

struct Script {
    const char* what;
    std::vector<Step> steps;
};

// Starts servo-gateway on a scripted bus that has no echo, and plays each
// step: its packets must come in order, and no more than the script's.
void play(const Script& script)
{
    SCOPED_TRACE(script.what);
    ScriptedBus bus;
    SimProcess gateway(SERVO_GATEWAY_PATH, {"--bus", bus.path(), "--trace"});
    ASSERT_FALSE(gateway.path().empty()) << gateway.stderrText();
    ASSERT_EQ(kEchoProbe, bus.receivePacket(1.0));
    simtest::RawLine client(gateway.path());
    for (const Step& step : script.steps) {
        SCOPED_TRACE(frame(step.request));
        if (!step.stale.empty()) {
            bus.send(step.stale);
            sleepMs(20);
        }
        ASSERT_TRUE(client.send(frame(step.request)));
        for (const Attempt& a : step.attempts) {
            EXPECT_EQ(a.expect, bus.receivePacket(1.0)) << gateway.stderrText();
            for (size_t i = 0; i < a.answer.size(); ++i) {
                if (i > 0)
                    sleepMs(5);
                bus.send(a.answer[i]);
            }
        }
        EXPECT_EQ(step.reply, client.receive(step.reply.size(), 1.0)) << gateway.stderrText();
    }
    EXPECT_EQ("", bus.receivePacket(0.05)) << "more attempts than the script";
}

TEST(ScriptedBusTest, OnlyTheAddressedServosWholeStatusPacketCounts)
{
    const std::string ping1 = packet(1, kPing, {});
    const std::string read36 = packet(1, kRead, {36, 2});
    const std::string ok = packet(1, 0x00, {});
    const std::string word = packet(1, 0x00, {0x34, 0x12});
    const std::vector<int> pingRequest = {PING, 1, 1, 1};
    const std::vector<int> readRequest = {READ_WORD, 1, 2, 1, 36};
    const std::string pingOk = frame({PING, 1, 1, 0});
    const std::string wordOk = frame({READ_WORD, 1, 3, 0, 0x34, 0x12});
    const Script scripts[] = {
        {"a stale status packet is dropped",
         {{pingRequest, {{ping1, {ok}}}, pingOk, packet(1, 0x04, {})}}},
        {"bytes before the header", {{pingRequest, {{ping1, {"00 55 FF " + ok}}}, pingOk}}},
        {"split across a pause",
         {{readRequest, {{read36, {word.substr(0, 11), word.substr(12)}}}, wordOk}}},
        {"another servo's answer is dropped, and the wait goes on",
         {{pingRequest, {{ping1, {packet(2, 0x00, {}), ok}}}, pingOk}}},
        {"bad checksum, then the retry's",
         {{pingRequest, {{ping1, {"FF FF 01 02 00 FD"}}, {ping1, {ok}}}, pingOk}}},
        {"one data byte short, then the retry's",
         {{readRequest, {{read36, {packet(1, 0x00, {0x34})}}, {read36, {word}}}, wordOk}}},
        // The servo refused the READ: its flags, with the timeout bit, and no value.
        {"error flags alone for a READ",
         {{readRequest, {{read36, {packet(1, 0x08, {})}}}, frame({READ_WORD, 1, 3, 0x88, 0, 0})}}},
        {"bit 7 of a servo's error byte is not the gateway's timeout",
         {{pingRequest, {{ping1, {packet(1, 0x84, {})}}}, frame({PING, 1, 1, 0x04})}}},
        // A line that echoes, taken for one that does not: the copy is
        // dropped and the status after it counts; alone, it gives no value.
        {"a READ's own copy, then its status",
         {{readRequest, {{read36, {read36 + " " + word}}}, wordOk}}},
        {"a READ's own copy and nothing else, twice",
         {{readRequest, {{read36, {read36}}, {read36, {read36}}}, frame({READ_WORD, 1, 3, 0x80, 0, 0})}}},
    };
    for (const Script& s : scripts)
        play(s);
}

// A PING that something answered, but unreadably, is no empty id: 0x90, the
// Checksum flag beside bit 7, as when two servos share the id. Silence, or
// only another servo's status, keeps plain 0x80; a READ keeps 0x80 either way.
TEST(ScriptedBusTest, APingAnsweredUnreadablyIsNotSilence)
{
    const std::string ping1 = packet(1, kPing, {});
    const std::string read36 = packet(1, kRead, {36, 2});
    const std::vector<int> pingRequest = {PING, 1, 1, 1};
    const std::string unclear = frame({PING, 1, 1, 0x90});
    const std::string silent = frame({PING, 1, 1, 0x80});
    // What a receiver made of two servos' FF FF 01 02 00 FC sent 3.5 bits apart.
    const std::string overlapped = "FB FB 00 00 FC";
    const Script scripts[] = {
        {"silence", {{pingRequest, {{ping1, {}}, {ping1, {}}}, silent}}},
        {"another servo's status only",
         {{pingRequest, {{ping1, {packet(2, 0x00, {})}}, {ping1, {}}}, silent}}},
        {"cut short, then silence", {{pingRequest, {{ping1, {"FF FF 01 02"}}, {ping1, {}}}, unclear}}},
        {"bad checksum twice",
         {{pingRequest, {{ping1, {"FF FF 01 02 00 FD"}}, {ping1, {"FF FF 01 02 00 FD"}}}, unclear}}},
        {"bytes without a header twice", {{pingRequest, {{ping1, {"F8 00 E1"}}, {ping1, {"F8 00 E1"}}}, unclear}}},
        {"two statuses overlapped, twice",
         {{pingRequest, {{ping1, {overlapped}}, {ping1, {overlapped}}}, unclear}}},
        {"two statuses one inside the other",
         {{pingRequest, {{ping1, {"FF FF 01 FF FF 01 02 00 FC 02 00 FC"}}, {ping1, {}}}, unclear}}},
        {"a READ cut short, then silence",
         {{{READ_WORD, 1, 2, 1, 36}, {{read36, {"FF FF 01 04 00"}}, {read36, {}}},
           frame({READ_WORD, 1, 3, 0x80, 0, 0})}}},
    };
    for (const Script& s : scripts)
        play(s);
}

// Only a whole status of a READ that covers register 16 sets the level that
// decides whether a write's status is awaited.
TEST(ScriptedBusTest, StatusReturnLevelIsLearntOnlyFromAWholeStatus)
{
    const std::string learn = packet(1, kRead, {5, 12});
    const std::string ok = packet(1, 0x00, {});
    auto writeGoal = [](int value) { return std::vector<int>{WRITE_WORD, 1, 4, 1, 30, value, 0}; };
    auto goal = [](int value) { return packet(1, kWrite, {30, value, 0}); };
    const std::string written = frame({WRITE_WORD, 1, 1, 0});
    const Script scripts[] = {
        {"error flags alone for the learning READ: still unknown, the write awaited",
         {{writeGoal(1), {{learn, {packet(1, 0x40, {})}}, {goal(1), {ok}}}, written},
          {writeGoal(2), {{learn, {table(1)}}, {goal(2), {}}}, written}}},
        {"two lost READs and a PING that answers: still unknown, and READs are sent",
         {{writeGoal(1), {{learn, {}}, {learn, {}}, {goal(1), {ok}}}, written},
          {{PING, 1, 1, 1}, {{packet(1, kPing, {}), {ok}}}, frame({PING, 1, 1, 0})},
          {{READ_WORD, 1, 2, 1, 36}, {{packet(1, kRead, {36, 2}), {packet(1, 0, {7, 1})}}},
           frame({READ_WORD, 1, 3, 0, 7, 1})},
          // Their late statuses come, and are dropped: the next write learns.
          {writeGoal(2), {{learn, {table(2)}}, {goal(2), {ok}}}, written, table(2) + " " + table(2)}}},
        {"a status nobody awaited: the level is read again",
         {{writeGoal(1), {{learn, {table(1)}}, {goal(1), {ok}}}, written},
          {writeGoal(2), {{learn, {table(2)}}, {goal(2), {ok}}}, written}}},
        {"a write of register 16: the level is read again",
         {{writeGoal(1), {{learn, {table(2)}}, {goal(1), {ok}}}, written},
          {{WRITE_BYTE, 1, 3, 1, 16, 1}, {{packet(1, kWrite, {16, 1}), {ok}}},
           frame({WRITE_BYTE, 1, 1, 0})},
          {writeGoal(2), {{learn, {table(1)}}, {goal(2), {}}}, written}}},
    };
    for (const Script& s : scripts)
        play(s);
}

// Every status comes this late: each reply must be the register's own value
// or the timeout bit, never another register's value.
TEST(ScriptedBusTest, ALateStatusNeverAnswersAnotherRequest)
{
    struct Read {
        int instruction;
        int address;
    };
    const Read reads[] = {{READ_WORD, 36}, {READ_WORD, 32}, {READ_BYTE, 43}, {READ_BYTE, 42}};
    // Within the wait; after it but within the listen-out; after both; far after.
    const struct {
        double lateMs;
        bool ownValues;   // every reply carries its value
    } delays[] = {{0, true}, {5, true}, {20, false}, {45, false}, {120, false}};
    for (const auto& d : delays) {
        SCOPED_TRACE(d.lateMs);
        bustest::BusPeer peer({d.lateMs, 0, false});
        SimProcess gateway(SERVO_GATEWAY_PATH, {"--bus", peer.path(), "--trace"});
        ASSERT_FALSE(gateway.path().empty()) << gateway.stderrText();
        DevCommUsb line(gateway.path().c_str());
        int own = 0;
        for (int i = 0; i < 12; ++i) {
            const Read& r = reads[i % 4];
            bool word = r.instruction == READ_WORD;
            std::vector<int> data =
                simtest::replyData(line, frame({r.instruction, 1, 2, 1, r.address}), word ? 16 : 14);
            SCOPED_TRACE(i);
            ASSERT_EQ(word ? 3u : 2u, data.size()) << "no reply in time\n" << gateway.stderrText();
            int value = word ? data[1] | (data[2] << 8) : data[1];
            int expected = word ? bustest::BusPeer::wordAt(1, r.address)
                                : bustest::BusPeer::byteAt(1, r.address);
            if (data[0] & 0x80) {
                EXPECT_EQ(0, value);
            } else {
                EXPECT_EQ(expected, value) << gateway.stderrText();
            }
            own += !(data[0] & 0x80);
        }
        EXPECT_EQ(d.ownValues ? 12 : 0, own) << gateway.stderrText();
    }
}

// A servo in voltage alarm answers a PING with the PING's own bytes. The
// line's echo is learnt at start from PINGs to the broadcast id, which no
// servo answers, so the alarm is seen on a line without echo, and an echoing
// line works with --echo or without it. An echo heard settles it at once;
// silence overrules --echo only when every probe hears it.
TEST(ScriptedBusTest, AVoltageAlarmIsNoEchoAndAnEchoIsNoStatus)
{
    const std::string ping1 = packet(1, kPing, {});
    const std::string read36 = packet(1, kRead, {36, 2});
    const char* echoNote = "echoes what is sent; run with --echo";
    const char* noEchoNote = "--echo was given, but the bus line";
    const struct {
        const char* what;
        bool flag;                  // --echo
        std::vector<bool> probes;   // each probe that comes, and whether the line echoes it
        bool echoes;                // the line, after the probes
        const char* note;           // in standard error, once; nullptr: neither
    } cases[] = {
        {"no echo", false, {false}, false, nullptr},
        {"no echo, --echo: three probes agree", true, {false, false, false}, false, noEchoNote},
        {"echoing line, --echo", true, {true}, true, nullptr},
        {"echoing line", false, {true}, true, echoNote},
        {"echoing line, --echo, the first echo lost", true, {false, true}, true, nullptr},
        {"echoing line, --echo, two echoes lost", true, {false, false, true}, true, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedBus bus;
        std::vector<std::string> args = {"--bus", bus.path(), "--trace"};
        if (c.flag)
            args.push_back("--echo");
        // The probes go out before the gateway's terminal is announced,
        // while the test waits for that: a thread answers them.
        std::vector<std::string> probes;
        std::thread line([&] {
            sigset_t alarm;
            sigemptyset(&alarm);
            sigaddset(&alarm, SIGALRM);
            pthread_sigmask(SIG_BLOCK, &alarm, nullptr);
            for (bool echoed : c.probes) {
                probes.push_back(bus.receivePacket(2.0));
                if (echoed)
                    bus.send(probes.back());
            }
        });
        SimProcess gateway(SERVO_GATEWAY_PATH, args);
        line.join();
        EXPECT_EQ(std::vector<std::string>(c.probes.size(), kEchoProbe), probes);
        ASSERT_FALSE(gateway.path().empty()) << gateway.stderrText();
        simtest::RawLine client(gateway.path());
        const std::string echo = c.echoes ? ping1 + " " : "";
        ASSERT_TRUE(client.send(frame({PING, 1, 1, 1})));
        EXPECT_EQ(ping1, bus.receivePacket(1.0)) << "no more probes than the case's";
        bus.send(echo + packet(1, 0x01, {}));
        EXPECT_EQ(frame({PING, 1, 1, 0x01}), client.receive(12, 1.0)) << gateway.stderrText();
        ASSERT_TRUE(client.send(frame({READ_WORD, 1, 2, 1, 36})));
        EXPECT_EQ(read36, bus.receivePacket(1.0));
        bus.send((c.echoes ? read36 + " " : "") + packet(1, 0x01, {0x34, 0x12}));
        EXPECT_EQ(frame({READ_WORD, 1, 3, 0x01, 0x34, 0x12}), client.receive(16, 1.0))
            << gateway.stderrText();
        std::string err = gateway.stderrText();
        for (const char* note : {echoNote, noEchoNote}) {
            size_t first = err.find(note);
            bool wanted = c.note && std::string(c.note) == note;
            EXPECT_EQ(wanted, first != std::string::npos) << err;
            if (first != std::string::npos) {
                EXPECT_EQ(std::string::npos, err.find(note, first + 1)) << "told more than once";
            }
        }
    }
}

// While the bus takes no data, a write is answered 0x80 in good time, and
// nothing of it goes out once the bus takes data again: not from a line
// whose output is stopped, nor from the queue in front of a far end that
// reads nothing.
TEST(ScriptedBusTest, OutputGivenUpOnNeverGoesOutLater)
{
    const std::string ok = packet(1, 0x00, {});
    for (bool stopped : {true, false}) {
        SCOPED_TRACE(stopped ? "output stopped" : "the far end reads nothing");
        ScriptedBus bus;
        SimProcess gateway(SERVO_GATEWAY_PATH, {"--bus", bus.path(), "--trace"});
        ASSERT_FALSE(gateway.path().empty()) << gateway.stderrText();
        ASSERT_EQ(kEchoProbe, bus.receivePacket(1.0));
        simtest::RawLine client(gateway.path());
        // Level 2 learnt first, so the write's status is awaited.
        ASSERT_TRUE(client.send(frame({WRITE_WORD, 1, 4, 1, 30, 0, 2})));
        EXPECT_EQ(packet(1, kRead, {5, 12}), bus.receivePacket(1.0));
        bus.send(table(2));
        EXPECT_EQ(packet(1, kWrite, {30, 0, 2}), bus.receivePacket(1.0));
        bus.send(ok);
        EXPECT_EQ(frame({WRITE_WORD, 1, 1, 0}), client.receive(12, 1.0));

        int other = open(bus.path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        ASSERT_GE(other, 0);
        if (stopped) {
            ASSERT_EQ(0, tcflow(other, TCOOFF));
        } else {
            // A full input queue at the far end: what comes next waits in front of it.
            std::vector<uint8_t> fill(4200, 0x00);
            ASSERT_EQ(4200, write(other, fill.data(), fill.size()));
        }
        ASSERT_TRUE(client.send(frame({WRITE_WORD, 1, 4, 1, 30, 0x20, 3})));
        EXPECT_EQ(frame({WRITE_WORD, 1, 1, 0x80}), client.receive(12, 1.0)) << gateway.stderrText();
        if (stopped)
            tcflow(other, TCOON);
        std::string later = bus.receiveAll(0.2);
        EXPECT_EQ(std::string::npos, later.find("FF")) << later;
        close(other);

        ASSERT_TRUE(client.send(frame({READ_WORD, 1, 2, 1, 30})));
        EXPECT_EQ(packet(1, kRead, {30, 2}), bus.receivePacket(1.0));
        bus.send(packet(1, 0x00, {0, 2}));
        EXPECT_EQ(frame({READ_WORD, 1, 3, 0, 0, 2}), client.receive(16, 1.0)) << gateway.stderrText();
    }
}

// The bus line never becomes the gateway's controlling terminal, whether it
// serves or scans, though it runs as the leader of a session of its own.
TEST(ScriptedBusTest, TheBusLineIsNoControllingTerminal)
{
    for (bool scan : {false, true}) {
        SCOPED_TRACE(scan ? "--scan" : "serving");
        ScriptedBus bus;
        const char* path = bus.path().c_str();
        pid_t pid = fork();
        if (pid == 0) {
            setsid();
            int devNull = open("/dev/null", O_RDWR);
            for (int fd = 0; fd <= 2; ++fd)
                dup2(devNull, fd);
            execl(SERVO_GATEWAY_PATH, SERVO_GATEWAY_PATH, "--bus", path, scan ? "--scan" : nullptr,
                  nullptr);
            _exit(127);
        }
        ASSERT_GT(pid, 0);
        // The line is open once the echo probe comes.
        EXPECT_EQ(kEchoProbe, bus.receivePacket(2.0));
        std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
        std::string stat;
        std::getline(file, stat);
        std::istringstream fields(stat.substr(stat.rfind(')') + 2));
        std::string state;
        long parent = 0, group = 0, session = 0, terminal = -1;
        fields >> state >> parent >> group >> session >> terminal;
        EXPECT_EQ(pid, session) << stat;
        EXPECT_EQ(0, terminal) << stat;
        kill(pid, SIGTERM);
        int status = 0;
        EXPECT_EQ(pid, waitpid(pid, &status, 0));
    }
}

}  // namespace
