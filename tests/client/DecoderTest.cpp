// The reply decoder and the status-byte tests.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "DxComm.h"
#include "FakeChannel.h"

namespace {

// Stands in rxData before each decode, to show which bytes a reply reached.
const unsigned char untouched = 0xAA;

struct DecodeResult {
    int length;
    std::string message;
};

class DecoderTest : public testing::Test {
protected:
    DecoderTest() : dx(&fake) { std::memset(dx.rxData, untouched, sizeof dx.rxData); }

    DecodeResult decode(const std::string& text) {
        std::snprintf(dx.rxBuffer, sizeof dx.rxBuffer, "%s", text.c_str());
        testing::internal::CaptureStderr();
        const int length = dx.getDataFromRxPacket();
        return {length, testing::internal::GetCapturedStderr()};
    }

    FakeChannel fake;
    DxComm dx;
};

struct DecodeCase {
    std::string text;
    int length;
    std::vector<unsigned char> data;  // leading rxData bytes after decoding
    const char* message;
};

TEST_F(DecoderTest, TextsGiveTheirLengthDataAndMessage) {
    const char* bad = "Checksum failed\n";
    const std::vector<DecodeCase> cases = {
        {"", -1, {}, ""},
        {"01010100&FD", -1, {}, ""},                       // no '%'
        {"%01010100&FD", 1, {0x00}, ""},
        {"xx%01010100&FDzz", 1, {0x00}, ""},               // noise around the frame
        {"%%01010100&FD", 1, {0x00}, ""},                  // '%' restarts
        {"%0101%01010100&FD", 1, {0x00}, ""},              // '%' restarts inside the header
        {"%01010100&F0", -1, {}, bad},
        {"%01010100&fd", -1, {}, bad},                     // lowercase is no hex digit
        {"%01010100&F", -1, {}, ""},                       // ends inside the checksum
        {"%010101000&FD", -1, {}, ""},                     // one data digit too many
        {"%010100&FE", 0, {}, ""},
        {"%0101000&FE", -1, {}, ""},                       // data digit where N is 0
        {"%010101&FD", 1, {untouched}, ""},                // early '&': rxData kept
        {"%0101010&FD", 1, {0x00}, ""},                    // half a data byte
        {"%0301028000&7A", 2, {0x80, 0x00}, ""},
        {"%050103001234&B1", 3, {0x00, 0x12, 0x34}, ""},
        {"%0101080101010101010101&EE", 8, {1, 1, 1, 1, 1, 1, 1, 1}, ""},    // fills rxData
        {"%010G0100&EE", 1, {0x00}, ""},                   // 'G' counts 16 and the sum still holds
        {"%01010100&F0%01010100&FD", 1, {0x00}, bad},      // a bad frame, then a good one
        {"%01010100&FD%0101", -1, {}, ""},                 // ends inside a second frame
        {"%01010100&FD%0101F", -1, {}, ""},                // ... even with a wild partial length
        // lengths that rxData cannot hold are rejected without storing
        {"%010109000000000000000000&F5", -1, {untouched}, ""},
        {"%010110" + std::string(32, '0') + "&EE", -1, {untouched}, ""},
        {"%0101FF&FF", -1, {}, ""},
        {"%0101!0&EE", -1, {}, ""},                        // non-digits give a negative length
    };

    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.text);
        std::memset(dx.rxData, untouched, sizeof dx.rxData);
        const DecodeResult r = decode(c.text);
        EXPECT_EQ(r.length, c.length);
        EXPECT_EQ(r.message, c.message);
        for (size_t i = 0; i < c.data.size(); ++i) EXPECT_EQ(dx.rxData[i], c.data[i]) << "byte " << i;
        EXPECT_EQ(dx.channel, &fake) << "decoder wrote past rxData";
    }
}

TEST_F(DecoderTest, ReadsNoFurtherThanRxBufferWithoutNul) {
    // A frame ending exactly at the last character counts. It carries no
    // data, so rxData keeps the bait laid below.
    const std::string tail = "%020100&FD";
    std::memset(dx.rxBuffer, 'x', sizeof dx.rxBuffer);
    std::memcpy(dx.rxBuffer + sizeof dx.rxBuffer - tail.size(), tail.data(), tail.size());
    EXPECT_EQ(dx.getDataFromRxPacket(), 0);

    // The last checksum digit would come from rxData if the decoder overran.
    std::memset(dx.rxBuffer, 'x', sizeof dx.rxBuffer);
    std::memcpy(dx.rxBuffer + sizeof dx.rxBuffer - tail.size() + 1, tail.data(), tail.size() - 1);
    std::memset(dx.rxData, 'D', sizeof dx.rxData);
    EXPECT_EQ(dx.getDataFromRxPacket(), -1);
}

TEST(StatusByteTest, TimedOutIsBitSeven) {
    FakeChannel fake;
    DxComm dx(&fake);
    const struct {
        int status;
        bool timedOut;
    } cases[] = {{0x00, false}, {0x7F, false}, {0x80, true}, {0xFF, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        EXPECT_EQ(dx.timedOut(static_cast<char>(c.status)), c.timedOut);
    }
}

TEST(StatusByteTest, HasErrorWritesEachSetBitFromTheTop) {
    FakeChannel fake;
    DxComm dx(&fake);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(dx.hasError(static_cast<char>(0x81)));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "DxComm -> Error on returned packet: Device timeout\n"
              "DxComm -> Error on returned packet: Input voltage error\n");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(dx.hasError(0));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// The test's own encoder, written from the frame layout.
std::string encodeReply(int h1, int h2, const std::vector<int>& data) {
    char piece[9];
    int sum = h1 + h2 + static_cast<int>(data.size());
    std::string text = "%";
    auto add = [&](int byte) {
        std::snprintf(piece, sizeof piece, "%02X", byte);
        text += piece;
    };
    add(h1);
    add(h2);
    add(static_cast<int>(data.size()));
    for (int b : data) {
        add(b);
        sum += b;
    }
    text += '&';
    add((-sum) & 0xFF);
    return text;
}

TEST_F(DecoderTest, RandomRepliesRoundTripAndAnyFlippedDigitIsRejected) {
    std::mt19937 rng(20240517);
    std::uniform_int_distribution<int> byte(0, 255), count(0, 3);
    const char hex[] = "0123456789ABCDEF";
    for (int round = 0; round < 3000; ++round) {
        std::vector<int> data(count(rng));
        for (int& b : data) b = byte(rng);
        const std::string frame = encodeReply(byte(rng), byte(rng), data);
        SCOPED_TRACE(frame);
        ASSERT_EQ(decode(frame).length, static_cast<int>(data.size()));
        for (size_t i = 0; i < data.size(); ++i) ASSERT_EQ(dx.rxData[i], data[i]);

        std::string flipped = frame;
        const size_t pos = 1 + rng() % (frame.size() - 1);
        do flipped[pos] = hex[rng() % 16]; while (flipped[pos] == frame[pos]);
        SCOPED_TRACE(flipped);
        ASSERT_EQ(decode(flipped).length, -1);
    }
}

}  // namespace
