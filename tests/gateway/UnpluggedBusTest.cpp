// servo-gateway when its bus adapter is unplugged and plugged in again: the
// bus path is a link to a pseudo-terminal that the test closes, removes and
// points at a new one, as udev does with a USB adapter's node.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "BusPeer.h"
#include "BusTrace.h"
#include "Instructions.h"
#include "SimLine.h"
#include "SimProcess.h"

using bustest::packet;
using simtest::frame;

namespace {

constexpr int kPort = 1;
constexpr int kTimeout = 0x80;
constexpr int kPingBus = 0x01, kReadBus = 0x02, kWriteBus = 0x03;

void sleepMs(int ms)
{
    struct timespec ts = {ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0) {
    }
}

size_t count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// Waits up to `seconds` for the gateway to have written `what`.
bool waitForText(const SimProcess& process, const std::string& what, double seconds)
{
    double deadline = simtest::monotonicSeconds() + seconds;
    while (process.stderrText().find(what) == std::string::npos) {
        if (simtest::monotonicSeconds() > deadline)
            return false;
        sleepMs(10);
    }
    return true;
}

// The adapter's path: a link to the bus plugged in, if any. Each bus is a
// new pseudo-terminal, with servos 1 and 2 played by BusPeer.
class Socket {
public:
    Socket()
    {
        const char* base = getenv("TMPDIR");
        std::string tmpl = std::string(base && *base ? base : "/tmp") + "/unplugged.XXXXXX";
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back('\0');
        if (mkdtemp(buf.data()))
            dir_ = buf.data();
        link_ = dir_ + "/ttyUSB0";
    }
    ~Socket()
    {
        unplug();
        rmdir(dir_.c_str());
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    const std::string& path() const { return link_; }

    // A new bus at the path. held: another program takes the line's lock
    // before the link is there; release() gives it up.
    void plug(const bustest::BusPeerOptions& options = {}, bool held = false)
    {
        bus_ = std::make_unique<bustest::BusPeer>(options);
        ASSERT_FALSE(bus_->path().empty());
        if (held) {
            holder_ = open(bus_->path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
            ASSERT_EQ(0, flock(holder_, LOCK_EX | LOCK_NB));
        }
        ASSERT_EQ(0, symlink(bus_->path().c_str(), link_.c_str()));
    }
    void release()
    {
        if (holder_ >= 0)
            close(holder_);
        holder_ = -1;
    }
    // The link goes, and the terminal with it: its old descriptors hang up.
    void unplug()
    {
        unlink(link_.c_str());
        release();
        bus_.reset();
    }

private:
    std::string dir_;
    std::string link_;
    std::unique_ptr<bustest::BusPeer> bus_;
    int holder_ = -1;
};

// The packets the gateway sent, from its trace.
std::vector<std::string> sent(const std::string& trace)
{
    return bustest::texts(trace, "=>");
}

std::string backLine(const Socket& socket)
{
    return "servo-gateway: the bus line " + socket.path() + " is back";
}

std::string goneLine(const Socket& socket)
{
    return "servo-gateway: the bus line " + socket.path() + " went away: Input/output error";
}

// Through the panel's own channel: served, then 0x80 to every request while
// the adapter is out, then served again by the new device once the path
// leads to one, with the line's echo and the servo's levels learnt afresh.
TEST(UnpluggedBusTest, AnsweredAsNoServoWhileOutThenServedByTheDeviceAtThePathAgain)
{
    Socket socket;
    socket.plug();
    SimProcess gateway(SERVO_GATEWAY_PATH, {"--bus", socket.path(), "--trace"});
    ASSERT_FALSE(gateway.path().empty()) << gateway.stderrText();
    DevCommUsb line(gateway.path().c_str());
    const std::string ping = frame({PING, kPort, 1, 1});
    const std::string led = frame({WRITE_BYTE, kPort, 3, 1, 25, 1});
    const std::string position = frame({READ_WORD, kPort, 2, 1, 36});
    const int value = bustest::BusPeer::wordAt(1, 36);
    const std::vector<int> read = {0, value & 0xFF, value >> 8};
    auto exchanges = [&] {
        EXPECT_EQ(std::vector<int>{0}, simtest::replyData(line, ping, 12));
        EXPECT_EQ(std::vector<int>{0}, simtest::replyData(line, led, 12));
        EXPECT_EQ(read, simtest::replyData(line, position, 16));
    };
    exchanges();
    std::vector<std::string> first = sent(gateway.stderrText());

    socket.unplug();
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(std::vector<int>{kTimeout}, simtest::replyData(line, ping, 12));
        EXPECT_EQ((std::vector<int>{kTimeout, 0, 0}), simtest::replyData(line, position, 16));
        sleepMs(150);   // past a look for the device that finds none
    }
    std::string out = gateway.stderrText();
    EXPECT_EQ(1u, count(out, goneLine(socket))) << out;
    EXPECT_EQ(first, sent(out)) << "nothing is sent while the line is gone";
    EXPECT_EQ(std::string::npos, out.find("servo-gateway: the bus line " + socket.path() + " is"))
        << out;

    socket.plug();
    ASSERT_TRUE(waitForText(gateway, backLine(socket), 2.0)) << gateway.stderrText();
    exchanges();
    out = gateway.stderrText();
    std::vector<std::string> all = sent(out);
    std::vector<std::string> again(all.begin() + static_cast<long>(first.size()), all.end());
    // The echo probe, the PING, the levels' READ before the write, the write
    // and the READ: the same as on the first device.
    EXPECT_EQ(first, again) << out;
    EXPECT_EQ((std::vector<std::string>{packet(0xFE, kPingBus, {}), packet(1, kPingBus, {}),
                                        packet(1, kReadBus, {5, 12}), packet(1, kWriteBus, {25, 1}),
                                        packet(1, kReadBus, {36, 2})}),
              first);
    EXPECT_EQ(1u, count(out, goneLine(socket))) << out;
    EXPECT_EQ(1u, count(out, backLine(socket))) << out;
}

// A request under way when the line goes gets its 0x80 all the same. A
// device back at the path but locked by another program is said once and
// tried again until the lock is gone.
TEST(UnpluggedBusTest, ALockOnTheReturnedDeviceIsSaidOnceAndWaitedOut)
{
    Socket socket;
    bustest::BusPeerOptions late;
    late.lateMs = 40;   // the status would come long after the unplug
    socket.plug(late);
    SimProcess gateway(SERVO_GATEWAY_PATH, {"--bus", socket.path()});
    ASSERT_FALSE(gateway.path().empty()) << gateway.stderrText();
    simtest::RawLine client(gateway.path());
    const std::string ping = frame({PING, kPort, 1, 1});
    ASSERT_TRUE(client.send(ping));
    sleepMs(5);
    socket.unplug();
    EXPECT_EQ(frame({PING, kPort, 1, kTimeout}), client.receive(12, 1.0)) << gateway.stderrText();

    socket.plug({}, true);
    const std::string refused = "servo-gateway: the bus line " + socket.path() +
                                " is in use by another program; trying again\n";
    ASSERT_TRUE(waitForText(gateway, refused, 3.0)) << gateway.stderrText();
    ASSERT_TRUE(client.send(ping));
    EXPECT_EQ(frame({PING, kPort, 1, kTimeout}), client.receive(12, 1.0));
    sleepMs(600);   // more looks, each refused
    socket.release();
    ASSERT_TRUE(waitForText(gateway, backLine(socket), 2.0)) << gateway.stderrText();
    ASSERT_TRUE(client.send(ping));
    EXPECT_EQ(frame({PING, kPort, 1, 0}), client.receive(12, 1.0));
    // Nothing else: the loss, the refusal once, the return.
    EXPECT_EQ(goneLine(socket) + "\n" + refused + backLine(socket) + "\n", gateway.stderrText());
}

}  // namespace
