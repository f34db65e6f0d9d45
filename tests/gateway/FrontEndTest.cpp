// What gateway-sim, servo-gateway and servo-bus-sim share on their own
// terminal: it stays raw whatever a client sets, their own output echoed
// back is never taken for a request, every stop signal ends them in order,
// and neither end of a line becomes their controlling terminal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "BusTrace.h"
#include "Instructions.h"
#include "SimLine.h"
#include "SimProcess.h"

using simtest::frame;
using simtest::RawLine;

namespace {

constexpr int kPort = 1;

// "FF FF 01 02 01 FB" as the bytes themselves.
std::string bytesOf(const std::string& hex)
{
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 3)
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

std::string repeated(const std::string& text, int times)
{
    std::string all;
    for (int i = 0; i < times; ++i)
        all += text;
    return all;
}

void sleepMs(int ms)
{
    struct timespec ts = {ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0) {
    }
}

struct Program {
    const char* name;
    const char* binary;
    bool onBus;              // servo-gateway, which needs a bus: a servo-bus-sim
    std::string request;     // what a client sends, and what comes back
    std::string reply;
};

const std::vector<Program>& programs()
{
    static const std::vector<Program> all = {
        {"gateway-sim", GATEWAY_SIM_PATH, false, frame({PING, kPort, 1, 1}), frame({PING, kPort, 1, 0})},
        {"servo-gateway", SERVO_GATEWAY_PATH, true, frame({PING, kPort, 1, 1}),
         frame({PING, kPort, 1, 0})},
        {"servo-bus-sim", BUS_SIM_PATH, false, bytesOf(bustest::packet(1, 0x01, {})),
         bytesOf(bustest::packet(1, 0x00, {}))},
    };
    return all;
}

// One program of the table running with its trace, behind `launcher` if one
// is given (setsid, say).
class Running {
public:
    Running(const Program& program, std::vector<std::string> args, const char* launcher = nullptr)
    {
        if (program.onBus) {
            bus_ = std::make_unique<SimProcess>(BUS_SIM_PATH, std::vector<std::string>{});
            args.insert(args.begin(), {"--bus", bus_->path()});
        }
        args.insert(args.begin(), "--trace");
        if (launcher)
            args.insert(args.begin(), program.binary);
        process_ = std::make_unique<SimProcess>(launcher ? launcher : program.binary, args);
    }

    SimProcess& process() { return *process_; }
    const std::string& path() const { return process_->path(); }
    std::string trace() const { return process_->stderrText(); }

    // The trace lines with this arrow, once at least count have come or the
    // wait is over.
    size_t lines(const std::string& arrow, size_t count = 0, double seconds = 0)
    {
        double deadline = simtest::monotonicSeconds() + seconds;
        size_t seen = bustest::texts(trace(), arrow).size();
        while (seen < count && simtest::monotonicSeconds() < deadline) {
            sleepMs(5);
            seen = bustest::texts(trace(), arrow).size();
        }
        return seen;
    }

private:
    std::unique_ptr<SimProcess> bus_;
    std::unique_ptr<SimProcess> process_;
};

struct termios settingsOf(int fd)
{
    struct termios tio {};
    EXPECT_EQ(0, tcgetattr(fd, &tio));
    return tio;
}

void expectRaw(const struct termios& tio)
{
    EXPECT_EQ(0u, tio.c_lflag & (ECHO | ECHONL | ICANON | ISIG | IEXTEN)) << std::hex << tio.c_lflag;
    EXPECT_EQ(0u, tio.c_iflag & (ICRNL | INLCR | IGNCR | ISTRIP | IXON)) << std::hex << tio.c_iflag;
    EXPECT_EQ(0u, tio.c_oflag & OPOST) << std::hex << tio.c_oflag;
}

// As `stty sane` leaves a terminal: echo, line editing, signal characters,
// CR to NL, flow control and output processing.
void setSane(int fd, speed_t speed)
{
    struct termios tio = settingsOf(fd);
    tio.c_lflag |= ECHO | ECHOE | ECHOK | ECHOCTL | ECHOKE | ICANON | ISIG | IEXTEN;
    tio.c_iflag |= ICRNL | IXON | BRKINT | IMAXBEL;
    tio.c_oflag |= OPOST | ONLCR;
    cfsetspeed(&tio, speed);
    ASSERT_EQ(0, tcsetattr(fd, TCSANOW, &tio));
}

TEST(FrontEndTest, KeepsItsTerminalRawWhateverAClientSets)
{
    for (const Program& program : programs()) {
        SCOPED_TRACE(program.name);
        // servo-bus-sim's servos hear only what comes at their own rate.
        bool busSim = program.binary == std::string(BUS_SIM_PATH);
        Running run(program, busSim ? std::vector<std::string>{"--baud", "9600"}
                                    : std::vector<std::string>{});
        ASSERT_FALSE(run.path().empty()) << run.trace();
        RawLine client(run.path());
        ASSERT_TRUE(client.isOpen());
        setSane(client.fd(), B9600);

        ASSERT_TRUE(client.send(program.request));
        EXPECT_EQ(program.reply, client.receive(program.reply.size(), 1.0));
        // With echo left on, the reply would come back as a request, and its
        // reply too, without end.
        EXPECT_EQ("", client.receive(1, 0.2));
        EXPECT_EQ(1u, run.lines("<-")) << run.trace();
        EXPECT_NE(std::string::npos, run.trace().find(
            "a client set the terminal to echo, line editing, control characters, input "
            "translation, flow control, output processing; made it raw again")) << run.trace();

        struct termios now = settingsOf(client.fd());
        expectRaw(now);
        // What raw mode leaves free stays as the client set it.
        EXPECT_EQ(static_cast<speed_t>(B9600), cfgetospeed(&now));
    }
}

// Replies the client has not read wait in the terminal, which takes them in
// (and would echo them) only as the client reads: turning echo on then makes
// sure that some of them come back, as sent or, with ECHOCTL, with each
// control character shown as ^X.
TEST(FrontEndTest, NeverTakesItsOwnEchoForARequest)
{
    struct Row {
        const Program& program;
        tcflag_t echo;
    };
    const Row rows[] = {
        {programs()[0], ECHO},
        {programs()[1], ECHO},
        {programs()[2], ECHO},
        {programs()[2], ECHO | ECHOCTL},
    };
    for (const Row& row : rows) {
        const Program& program = row.program;
        SCOPED_TRACE(std::string(program.name) + (row.echo & ECHOCTL ? ", ECHOCTL" : ""));
        Running run(program, {});
        ASSERT_FALSE(run.path().empty()) << run.trace();
        RawLine client(run.path());
        ASSERT_TRUE(client.isOpen());
        // More replies than the terminal's 4 kB input buffer holds.
        const int count = static_cast<int>(6000 / program.reply.size());
        ASSERT_TRUE(client.send(repeated(program.request, count)));
        ASSERT_EQ(static_cast<size_t>(count), run.lines("->", count, 10.0)) << run.trace();

        struct termios tio = settingsOf(client.fd());
        tio.c_lflag = (tio.c_lflag & ~ECHOCTL) | row.echo;
        ASSERT_EQ(0, tcsetattr(client.fd(), TCSANOW, &tio));
        std::string replies = client.receive(count * program.reply.size(), 3.0);
        EXPECT_EQ(count * program.reply.size(), replies.size());
        EXPECT_TRUE(replies == repeated(program.reply, count)) << "not the replies alone";
        EXPECT_EQ("", client.receive(1, 0.3));

        std::string trace = run.trace();
        EXPECT_EQ(static_cast<size_t>(count), bustest::texts(trace, "->").size())
            << "answered its own echo";
        EXPECT_NE(std::string::npos, trace.find("the terminal echoed")) << "no echo came back";
        expectRaw(settingsOf(client.fd()));
    }
}

bool exists(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// Every terminating signal that can be caught ends each program as SIGTERM
// does: status 0, its link removed and, for servo-gateway, the bus line's
// settings given back.
TEST(FrontEndTest, EveryStopSignalEndsTheProgramInOrder)
{
    const int signals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGTERM,   SIGUSR1, SIGUSR2,
                           SIGALRM, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSTKFLT,
                           SIGXCPU, SIGXFSZ, SIGRTMIN, SIGRTMAX};
    // The programs inherit these; a shell may have left some ignored.
    for (int sig : signals)
        signal(sig, SIG_DFL);
    char dir[] = "/tmp/sim-stop.XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(dir));
    const std::string link = std::string(dir) + "/ttyUSB0";
    SimProcess bus(BUS_SIM_PATH, {});
    ASSERT_FALSE(bus.path().empty());
    RawLine busSide(bus.path());
    struct termios before = settingsOf(busSide.fd());

    for (int sig : signals) {
        for (const Program& program : programs()) {
            SCOPED_TRACE(std::string(program.name) + ", " + strsignal(sig));
            std::vector<std::string> args = {"--link", link};
            if (program.onBus)
                args.insert(args.begin(), {"--bus", bus.path()});
            SimProcess running(program.binary, args);
            ASSERT_FALSE(running.path().empty()) << running.stderrText();
            ASSERT_TRUE(exists(link));
            if (program.onBus) {
                struct termios during = settingsOf(busSide.fd());
                ASSERT_EQ(static_cast<speed_t>(B1000000), cfgetospeed(&during));
            }

            ASSERT_GT(running.pid(), 0);
            kill(running.pid(), sig);
            int status = running.waitExit(3000);
            EXPECT_TRUE(status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
            EXPECT_FALSE(exists(link)) << "link left behind";
            unlink(link.c_str());
            struct termios after = settingsOf(busSide.fd());
            EXPECT_EQ(before.c_iflag, after.c_iflag);
            EXPECT_EQ(before.c_oflag, after.c_oflag);
            EXPECT_EQ(before.c_cflag, after.c_cflag);
            EXPECT_EQ(before.c_lflag, after.c_lflag);
            EXPECT_EQ(cfgetospeed(&before), cfgetospeed(&after));
        }
    }
    rmdir(dir);
}

// Started with SIGHUP ignored, as nohup starts a program, it outlives the
// hangup of the terminal it was started from.
TEST(FrontEndTest, ASignalIgnoredAtStartStaysIgnored)
{
    for (const Program& program : programs()) {
        if (program.onBus)
            continue;
        SCOPED_TRACE(program.name);
        signal(SIGHUP, SIG_IGN);
        SimProcess running(program.binary, {});
        signal(SIGHUP, SIG_DFL);
        ASSERT_FALSE(running.path().empty());
        ASSERT_GT(running.pid(), 0);
        kill(running.pid(), SIGHUP);
        // Reaped, its pid would be -1, and kill(-1) reaches every process.
        ASSERT_EQ(-1, running.waitExit(300)) << "ended by SIGHUP";
        kill(running.pid(), SIGTERM);
        int status = running.waitExit(3000);
        EXPECT_TRUE(status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
}

struct SessionAndTerminal {
    int session = -1;
    int tty = -1;
};

// From /proc/PID/stat: the command name in parentheses may hold blanks, so
// the fields are read after its last ')'.
SessionAndTerminal sessionOf(pid_t pid)
{
    SessionAndTerminal found;
    FILE* stat = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
    if (!stat)
        return found;
    char text[1024] = {0};
    size_t n = std::fread(text, 1, sizeof text - 1, stat);
    std::fclose(stat);
    text[n] = '\0';
    const char* rest = std::strrchr(text, ')');
    char state = 0;
    int ppid = 0, group = 0;
    if (rest)
        std::sscanf(rest + 1, " %c %d %d %d %d", &state, &ppid, &group, &found.session, &found.tty);
    return found;
}

// Started in a session of its own, as a service or `setsid` starts it, a
// program that opens a terminal without O_NOCTTY takes it as its controlling
// terminal, and a hangup on it then ends the program by SIGHUP.
TEST(FrontEndTest, NoLineBecomesTheProgramsControllingTerminal)
{
    for (const Program& program : programs()) {
        SCOPED_TRACE(program.name);
        Running run(program, {}, "/usr/bin/setsid");
        ASSERT_FALSE(run.path().empty()) << run.trace();
        RawLine client(run.path());
        ASSERT_TRUE(client.send(program.request));
        ASSERT_EQ(program.reply, client.receive(program.reply.size(), 1.0));
        SessionAndTerminal own = sessionOf(run.process().pid());
        ASSERT_EQ(run.process().pid(), own.session) << "not in a session of its own";
        EXPECT_EQ(0, own.tty);
    }
}

}  // namespace
