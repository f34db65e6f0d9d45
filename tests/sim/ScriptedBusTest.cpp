// servo-gateway against a bus that the test plays itself, byte by byte, on
// the master side of a pty: stale input, answers from the wrong servo, cut
// short, split, with error flags only, and bytes before the header.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "BusTrace.h"
#include "DxComm.h"
#include "SimLine.h"
#include "SimProcess.h"

using simtest::frame;

namespace {

// nanosleep stores the unslept time back into ts when a signal interrupts it, so each retry sleeps
// just the remainder instead of starting over.
void sleepMs(int ms)
{
    struct timespec ts = {ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0) {
    }
}

// Reads two digits at every third position, so the bytes must be separated by exactly one
// character: "FF FF 01" is read at 0, 3 and 6. An empty string gives no bytes, and a lone trailing
// digit is dropped.
std::vector<uint8_t> bytesOf(const std::string& hex)
{
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 3)
        bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

// The bus side of a pty: the gateway gets the slave, the test reads its
// packets from the master and answers them.
class ScriptedBus {
public:
    // If openpty fails, path_ stays empty and both descriptors stay -1. The slave is kept open
    // here as well, since on Linux reading a master whose slave has no opener fails with EIO.
    ScriptedBus()
    {
        char name[256];
        if (openpty(&master_, &slave_, name, nullptr, nullptr) == 0)
            path_ = name;
    }
    ~ScriptedBus()
    {
        close(master_);
        close(slave_);
    }
    // The destructor closes both descriptors, so a copy would close them a second time.
    ScriptedBus(const ScriptedBus&) = delete;
    ScriptedBus& operator=(const ScriptedBus&) = delete;

    const std::string& path() const { return path_; }

    // A short write fails the test, but ASSERT_EQ returns from this function alone; the calling
    // test carries on.
    void send(const std::string& hex) const
    {
        std::vector<uint8_t> bytes = bytesOf(hex);
        ASSERT_EQ(static_cast<ssize_t>(bytes.size()), write(master_, bytes.data(), bytes.size()));
    }

    // The next whole packet the gateway sends, in hex; "" if none comes in time.
    std::string receivePacket(double seconds)
    {
        // Fixed once, so bytes that trickle in cannot extend the wait.
        double deadline = simtest::monotonicSeconds() + seconds;
        for (;;) {
            size_t header = pending_.find("FF FF ");
            // Twelve characters are four bytes, "FF FF 01 02 ", the least that holds the length
            // byte at offset 9.
            if (header != std::string::npos && pending_.size() >= header + 12) {
                int length = std::stoi(pending_.substr(header + 9, 2), nullptr, 16);
                // The length byte counts what follows it. For a PING, "FF FF 01 02 01 FB", it is
                // 2, so the packet has 6 bytes and ends at 3 * 6 - 1 = 17, without the trailing
                // space.
                size_t end = header + 3 * (4 + length) - 1;
                if (pending_.size() >= end) {
                    std::string packet = pending_.substr(header, end - header);
                    // Drops the packet, the space after it and anything that stood before the
                    // header.
                    pending_.erase(0, std::min(pending_.size(), end + 1));
                    return packet;
                }
            }
            int left = static_cast<int>((deadline - simtest::monotonicSeconds()) * 1000);
            struct pollfd p = {master_, POLLIN, 0};
            // A timeout leaves a partial packet in pending_, where the next call can complete it.
            if (left <= 0 || poll(&p, 1, left) <= 0)
                return "";
            uint8_t chunk[64];
            ssize_t n = read(master_, chunk, sizeof chunk);
            for (ssize_t i = 0; i < n; ++i) {
                char pair[4];
                std::snprintf(pair, sizeof pair, "%02X ", chunk[i]);
                pending_ += pair;
            }
        }
    }

private:
    int master_ = -1;
    int slave_ = -1;
    std::string path_;
    // Bytes read but not yet returned, as hex pairs each followed by a space. It outlives a call,
    // so two packets that arrive in one read come out one at a time.
    std::string pending_;
};

TEST(ScriptedBusTest, OnlyTheAddressedServosWholeStatusPacketCounts)
{
    const std::string ping1 = bustest::packet(1, 0x01, {});
    const std::string read36 = bustest::packet(1, 0x02, {36, 2});
    const std::string ok = bustest::packet(1, 0x00, {});
    const std::string word = bustest::packet(1, 0x00, {0x34, 0x12});
    struct Attempt {
        std::string expect;   // the packet the gateway must send
        std::vector<std::string> answer;   // pieces, 5 ms apart; none: silence
    };
    struct Case {
        const char* what;
        std::string stale;    // left on the bus before the request
        std::vector<int> request;
        std::vector<Attempt> attempts;
        std::string reply;
    };
    // Two attempts in a row mean the first answer must be refused and the request repeated. In the
    // bad checksum case the sum 01 + 02 + 00 calls for FC, not FD. In the last case 0x84 must
    // reach the client as 0x04, because 0x80 is the status expected after silence.
    const Case cases[] = {
        {"a stale status packet is dropped", bustest::packet(1, 0x04, {}), {PING, 1, 1, 1},
         {{ping1, {ok}}}, frame({PING, 1, 1, 0})},
        {"bytes before the header", "", {PING, 1, 1, 1}, {{ping1, {"00 55 FF " + ok}}},
         frame({PING, 1, 1, 0})},
        {"split across a pause", "", {READ_WORD, 1, 2, 1, 36},
         {{read36, {word.substr(0, 11), word.substr(12)}}}, frame({READ_WORD, 1, 3, 0, 0x34, 0x12})},
        {"another servo's answer, then the retry's", "", {PING, 1, 1, 1},
         {{ping1, {bustest::packet(2, 0x00, {})}}, {ping1, {ok}}}, frame({PING, 1, 1, 0})},
        {"cut short, then silence", "", {PING, 1, 1, 1},
         {{ping1, {"FF FF 01 02"}}, {ping1, {}}}, frame({PING, 1, 1, 0x80})},
        {"bad checksum, then the retry's", "", {PING, 1, 1, 1},
         {{ping1, {"FF FF 01 02 00 FD"}}, {ping1, {ok}}}, frame({PING, 1, 1, 0})},
        {"one data byte short, then the retry's", "", {READ_WORD, 1, 2, 1, 36},
         {{read36, {bustest::packet(1, 0x00, {0x34})}}, {read36, {word}}},
         frame({READ_WORD, 1, 3, 0, 0x34, 0x12})},
        {"error flags alone for a READ", "", {READ_WORD, 1, 2, 1, 36},
         {{read36, {bustest::packet(1, 0x08, {})}}}, frame({READ_WORD, 1, 3, 0x08, 0, 0})},
        {"bit 7 of a servo's error byte is not the gateway's timeout", "", {PING, 1, 1, 1},
         {{ping1, {bustest::packet(1, 0x84, {})}}}, frame({PING, 1, 1, 0x04})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Declared before the gateway, so the pty outlives the process that uses it. Each case
        // starts with a new pair and inherits no leftover bytes.
        ScriptedBus bus;
        SimProcess gateway(SERVO_GATEWAY_PATH, {"--bus", bus.path(), "--trace"});
        ASSERT_FALSE(gateway.path().empty()) << gateway.stderrText();
        simtest::RawLine client(gateway.path());
        if (!c.stale.empty()) {
            bus.send(c.stale);
            // Lets the stale bytes reach the bus well before the request, so they cannot pass for
            // an answer to it.
            sleepMs(50);
        }
        ASSERT_TRUE(client.send(frame(c.request)));
        for (const Attempt& a : c.attempts) {
            // The answer goes out after the request has been seen; sent earlier, it would be stale
            // input itself. With an empty answer nothing is sent, and the next round waits for the
            // gateway to give up and retry.
            EXPECT_EQ(a.expect, bus.receivePacket(1.0));
            for (size_t i = 0; i < a.answer.size(); ++i) {
                if (i > 0)
                    sleepMs(5);
                bus.send(a.answer[i]);
            }
        }
        EXPECT_EQ(c.reply, client.receive(c.reply.size(), 1.0)) << gateway.stderrText();
        // Checked after the reply, when the gateway should be done with the request: a further
        // packet within 50 ms is a retry the case does not allow.
        EXPECT_EQ("", bus.receivePacket(0.05)) << "more attempts than the script";
    }
}

}  // namespace
