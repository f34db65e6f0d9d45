// Servos at any id, model and rate: gateway-sim through the panel's own
// channel, servo-bus-sim through a bare client that sets its line's rate as
// a bus adapter's would be set.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "Instructions.h"
#include "SimLine.h"
#include "SimProcess.h"

using simtest::frame;
using simtest::replyData;

namespace {

constexpr int kPort = 1;
constexpr int kLimit1 = 12, kLimit2 = 14, kLimit3 = 16;
constexpr int kTimeout = 0x80, kInstruction = 0x40;

// gateway-sim through the panel's channel.
class GatewaySim {
public:
    explicit GatewaySim(const std::vector<std::string>& args) : sim_(GATEWAY_SIM_PATH, args)
    {
        if (!sim_.path().empty())
            line_ = std::make_unique<DevCommUsb>(sim_.path().c_str());
    }
    bool started() const { return line_ != nullptr; }

    int ping(int id) { return ask({PING, kPort, 1, id}, kLimit1).at(0); }
    int writeByte(int id, int address, int value)
    {
        return ask({WRITE_BYTE, kPort, 3, id, address, value}, kLimit1).at(0);
    }
    int reset(int id) { return ask({RESET, kPort, 1, id}, kLimit1).at(0); }
    // The value, or -1 for a reply with any status bit set.
    int readByte(int id, int address)
    {
        std::vector<int> r = ask({READ_BYTE, kPort, 2, id, address}, kLimit2);
        return r.size() == 2 && r[0] == 0 ? r[1] : -1;
    }
    int readWord(int id, int address)
    {
        std::vector<int> r = ask({READ_WORD, kPort, 2, id, address}, kLimit3);
        return r.size() == 3 && r[0] == 0 ? r[1] | (r[2] << 8) : -1;
    }

private:
    std::vector<int> ask(const std::vector<int>& bytes, int limit)
    {
        return replyData(*line_, frame(bytes), limit);
    }

    SimProcess sim_;
    std::unique_ptr<DevCommUsb> line_;
};

TEST(SimServosTest, GatewaySimHasTheServosAsked)
{
    struct Row {
        std::vector<std::string> args;
        int id;
        int ping;
        int model;       // register 0; -1 where the servo does not answer
        int baudValue;   // register 4
    };
    const Row rows[] = {
        {{}, 2, 0, 12, 1},
        {{}, 3, kTimeout, -1, -1},
        {{"--servo", "7:AX-18"}, 7, 0, 18, 1},
        {{"--servo", "7:AX-18"}, 1, kTimeout, -1, -1},
        {{"--servo", "0:mx-28@57600"}, 0, 0, 29, 34},
        {{"--servo", "253:65535@9600"}, 253, 0, 65535, 207},
        {{"--servo", "4:AX-12A"}, 4, 0, 12, 1},
        {{"--servo", "5", "--servo", "9", "--absent", "9"}, 9, kTimeout, -1, -1},
        {{"--servo", "5", "--servo", "9", "--error-flags", "9:24"}, 9, 0x24, -1, -1},
        // Both answer: a PING hears something, but garbled.
        {{"--servo", "1", "--servo", "1:AX-18"}, 1, kTimeout | 0x10, -1, -1},
    };
    for (const Row& row : rows) {
        std::string args;
        for (const std::string& a : row.args)
            args += a + " ";
        SCOPED_TRACE(args + "id " + std::to_string(row.id));
        GatewaySim sim(row.args);
        ASSERT_TRUE(sim.started());
        EXPECT_EQ(row.ping, sim.ping(row.id));
        EXPECT_EQ(row.model, sim.readWord(row.id, 0));
        EXPECT_EQ(row.baudValue, sim.readByte(row.id, 4));
        if (row.model >= 0) {
            EXPECT_EQ(24, sim.readByte(row.id, 2)) << "the firmware is every model's";
        }
    }
}

// A reset servo comes back as id 1 at the factory rate, its model kept. Two
// servos at one id both take every write, and neither is heard: the gateway
// sees their statuses collide, and a PING says something answered (0x90).
TEST(SimServosTest, GatewaySimFollowsIdsAsAServoBusWould)
{
    constexpr int kGarbled = kTimeout | 0x10;
    GatewaySim sim({"--servo", "2:AX-18@57600", "--servo", "5"});
    ASSERT_TRUE(sim.started());
    ASSERT_EQ(0, sim.writeByte(2, 8, 100));   // CCW limit, high byte: 0x64FF
    ASSERT_EQ(0, sim.reset(2));
    EXPECT_EQ(kTimeout, sim.ping(2));
    EXPECT_EQ(18, sim.readWord(1, 0));
    EXPECT_EQ(1, sim.readByte(1, 4));
    EXPECT_EQ(1023, sim.readWord(1, 8));

    ASSERT_EQ(0, sim.writeByte(5, 3, 1));
    EXPECT_EQ(kTimeout, sim.ping(5));
    EXPECT_EQ(kGarbled, sim.ping(1));
    EXPECT_EQ(-1, sim.readWord(1, 0));
    // Had only one of them moved, each would now answer alone.
    EXPECT_EQ(kTimeout, sim.writeByte(1, 3, 6));
    EXPECT_EQ(kTimeout, sim.ping(1));
    EXPECT_EQ(kGarbled, sim.ping(6));
}

// servo-bus-sim's line, raw, at a rate the test sets.
class BusClient {
public:
    explicit BusClient(const std::string& path) : fd_(open(path.c_str(), O_RDWR | O_NOCTTY))
    {
        struct termios tio;
        if (fd_ < 0 || tcgetattr(fd_, &tio) != 0)
            return;
        cfmakeraw(&tio);
        tcsetattr(fd_, TCSANOW, &tio);
    }
    ~BusClient()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    BusClient(const BusClient&) = delete;
    BusClient& operator=(const BusClient&) = delete;

    bool isOpen() const { return fd_ >= 0; }

    void setRate(speed_t speed)
    {
        struct termios tio;
        ASSERT_EQ(0, tcgetattr(fd_, &tio));
        cfsetspeed(&tio, speed);
        ASSERT_EQ(0, tcsetattr(fd_, TCSANOW, &tio));
    }

    // Sends the packet and returns what comes back until the line has been
    // quiet for 50 ms: a servo answers within its return delay, 508 us at most.
    std::vector<uint8_t> ask(const std::vector<uint8_t>& packet)
    {
        EXPECT_EQ(static_cast<ssize_t>(packet.size()), write(fd_, packet.data(), packet.size()));
        std::vector<uint8_t> got;
        for (;;) {
            struct pollfd p = {fd_, POLLIN, 0};
            int r = poll(&p, 1, 50);
            if (r < 0 && errno == EINTR)
                continue;
            if (r <= 0)
                return got;
            uint8_t chunk[64];
            ssize_t n = read(fd_, chunk, sizeof chunk);
            if (n <= 0)
                return got;
            got.insert(got.end(), chunk, chunk + n);
        }
    }

private:
    int fd_;
};

// FF FF id length code params checksum, written out here apart from the
// simulators' own encoder.
std::vector<uint8_t> packet(int id, int code, const std::vector<int>& params = {})
{
    std::vector<uint8_t> bytes = {0xFF, 0xFF, static_cast<uint8_t>(id),
                                  static_cast<uint8_t>(params.size() + 2), static_cast<uint8_t>(code)};
    int sum = id + static_cast<int>(params.size()) + 2 + code;
    for (int p : params) {
        bytes.push_back(static_cast<uint8_t>(p));
        sum += p;
    }
    bytes.push_back(static_cast<uint8_t>(~sum & 0xFF));
    return bytes;
}

constexpr int kPingCode = 0x01, kReadCode = 0x02, kWriteCode = 0x03, kRegWriteCode = 0x04,
              kActionCode = 0x05, kResetCode = 0x06;

std::vector<uint8_t> status(int id, int error, const std::vector<int>& params = {})
{
    return packet(id, error, params);
}

TEST(SimServosTest, ABusServoHearsOnlyAtItsOwnRate)
{
    SimProcess bus(BUS_SIM_PATH, {"--servo", "1", "--servo", "2@57600", "--servo", "3@117647"});
    ASSERT_FALSE(bus.path().empty());
    BusClient client(bus.path());
    ASSERT_TRUE(client.isOpen());
    // The terminal starts at --baud, 1000000, for a client that sets no rate.
    EXPECT_EQ(status(1, 0), client.ask(packet(1, kPingCode)));
    struct Row {
        speed_t rate;
        int id;
        bool answers;
    };
    const Row rows[] = {
        {B1000000, 2, false},
        {B57600, 2, true},     // register 34: 57143 baud, 0.8 % off
        {B57600, 1, false},
        {B115200, 3, true},    // register 16: 117647 baud, 2.1 % off
        {B9600, 3, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE("servo " + std::to_string(row.id) + " at speed constant " +
                     std::to_string(row.rate));
        client.setRate(row.rate);
        EXPECT_EQ(row.answers ? status(row.id, 0) : std::vector<uint8_t>{},
                  client.ask(packet(row.id, kPingCode)));
    }
}

// A new id or rate takes effect after the status of its write, which goes
// out as the servo was; a reset servo is id 1 at 1 Mbps. ACTION with nothing
// registered is an Instruction error.
TEST(SimServosTest, ABusServoTakesItsNewIdAndRateAfterItsStatus)
{
    SimProcess bus(BUS_SIM_PATH, {"--servo", "4:AX-18@57600"});
    ASSERT_FALSE(bus.path().empty());
    BusClient client(bus.path());
    ASSERT_TRUE(client.isOpen());
    client.setRate(B57600);
    EXPECT_EQ(status(4, 0), client.ask(packet(4, kWriteCode, {3, 8})));
    EXPECT_EQ(status(8, 0), client.ask(packet(8, kPingCode)));
    EXPECT_EQ(status(8, kInstruction), client.ask(packet(8, kActionCode)));
    EXPECT_EQ(status(8, 0), client.ask(packet(8, kRegWriteCode, {25, 1})));
    EXPECT_EQ(status(8, 0), client.ask(packet(8, kActionCode)));
    EXPECT_EQ(status(8, 0, {1}), client.ask(packet(8, kReadCode, {25, 1})));

    EXPECT_EQ(status(8, 0), client.ask(packet(8, kWriteCode, {4, 1})));
    EXPECT_EQ(std::vector<uint8_t>{}, client.ask(packet(8, kPingCode)));
    client.setRate(B1000000);
    EXPECT_EQ(status(8, 0), client.ask(packet(8, kPingCode)));

    EXPECT_EQ(status(8, 0), client.ask(packet(8, kWriteCode, {4, 34})));
    client.setRate(B57600);
    EXPECT_EQ(status(8, 0), client.ask(packet(8, kResetCode)));
    EXPECT_EQ(std::vector<uint8_t>{}, client.ask(packet(1, kPingCode)));
    client.setRate(B1000000);
    EXPECT_EQ(std::vector<uint8_t>{}, client.ask(packet(8, kPingCode)));
    EXPECT_EQ(status(1, 0, {18, 0}), client.ask(packet(1, kReadCode, {0, 2})));
}

// Servos that share an id answer together. Starting at the same moment, their
// statuses garble each other; with return delays far enough apart, both come
// whole, one after the other.
TEST(SimServosTest, BusServosOnOneIdAnswerOverEachOther)
{
    {
        SimProcess bus(BUS_SIM_PATH, {"--trace", "--servo", "1", "--servo", "1:AX-18"});
        ASSERT_FALSE(bus.path().empty());
        BusClient client(bus.path());
        std::vector<uint8_t> got = client.ask(packet(1, kPingCode));
        EXPECT_FALSE(got.empty());
        EXPECT_NE(status(1, 0), got);
        EXPECT_NE(std::string::npos,
                  bus.stderrText().find("2 servos answer at once, and their statuses overlap on "
                                        "the bus: status 00; status 00"))
            << bus.stderrText();
    }
    {
        SimProcess bus(BUS_SIM_PATH, {"--servo", "1", "--servo", "2"});
        ASSERT_FALSE(bus.path().empty());
        BusClient client(bus.path());
        ASSERT_EQ(status(2, 0), client.ask(packet(2, kWriteCode, {5, 0})));
        ASSERT_EQ(status(2, 0), client.ask(packet(2, kWriteCode, {3, 1})));
        std::vector<uint8_t> one = status(1, 0), both = one;
        both.insert(both.end(), one.begin(), one.end());
        EXPECT_EQ(both, client.ask(packet(1, kPingCode)));
    }
}

}  // namespace
