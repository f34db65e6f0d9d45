// The protocol 1.0 packet codec: packets built, and found in byte streams.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "BusTrace.h"
#include "Protocol1.h"

namespace {

using Event = p1::PacketReader::Event;

// Takes two digits and skips the blank after them, three characters a byte, so the last pair needs
// no trailing blank: "FF FF 01" is read at 0, 3 and 6. An empty text gives no bytes.
std::vector<uint8_t> bytesOf(const std::string& hex)
{
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 3)
        bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

// Every event the stream gives, with the packet's hex for the complete ones.
std::vector<std::string> readAll(const std::string& hex)
{
    // One reader takes the whole stream, so a row also shows whether it finds the next packet
    // after an error.
    p1::PacketReader reader;
    std::vector<std::string> events;
    for (uint8_t b : bytesOf(hex)) {
        Event e = reader.feed(b);
        if (e == Event::Packet)
            events.push_back(p1::hex(reader.raw()));
        else if (e != Event::None)
            events.push_back(p1::describe(e));
    }
    return events;
}

TEST(Protocol1Test, EncodesThePacketsOfTheServoManual)
{
    struct Row {
        int id, code;
        std::vector<uint8_t> params;
        std::string hex;
    };
    // The length byte counts the parameters plus 2, and the checksum is the inverted low byte of
    // the sum from the id on. For the READ, 01+04+02+2B+01 = 33, inverted CC. The sync write's
    // sum, 298, exceeds a byte: 98 is kept and inverted to 67.
    const Row rows[] = {
        {1, p1::kPing, {}, "FF FF 01 02 01 FB"},
        {1, p1::kRead, {43, 1}, "FF FF 01 04 02 2B 01 CC"},
        {0xFE, p1::kWrite, {3, 1}, "FF FF FE 04 03 03 01 F6"},
        {0, p1::kReset, {}, "FF FF 00 02 06 F7"},
        {0xFE, p1::kSyncWrite, {30, 4, 0, 0x10, 0, 0x50, 1, 1, 0x20, 0x02, 0x60, 3},
         "FF FF FE 0E 83 1E 04 00 10 00 50 01 01 20 02 60 03 67"},
        {1, 0x00, {0x20}, "FF FF 01 03 00 20 DB"},   // a status packet
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.hex);
        EXPECT_EQ(row.hex, p1::hex(p1::encode(row.id, row.code, row.params)));
    }
}

TEST(Protocol1Test, FindsPacketsInAStream)
{
    const struct {
        std::string stream;
        std::vector<std::string> events;
        const char* why;
    } rows[] = {
        {"FF FF 01 02 00 FC", {"FF FF 01 02 00 FC"}, "a bare status packet"},
        {"00 7F FE FF FF 01 02 00 FC 55", {"FF FF 01 02 00 FC"}, "noise around it"},
        {"FF FF FF FF 01 02 00 FC", {"FF FF 01 02 00 FC"}, "a longer run of FF"},
        {"FF 00 FF FF 01 02 00 FC", {"FF FF 01 02 00 FC"}, "a lone FF first"},
        {"FF FF 01 02 00 FD FF FF 01 02 00 FC", {"bad checksum", "FF FF 01 02 00 FC"},
         "a bad one, then a good one"},
        {"FF FF 01 01 FF FF 01 02 00 FC", {"length below 2", "FF FF 01 02 00 FC"},
         "a length that cannot be"},
        {"FF FF 01 03 00 20 DB FF FF 02 02 00 FB", {"FF FF 01 03 00 20 DB", "FF FF 02 02 00 FB"},
         "two back to back"},
        {"FF FF 01 04 00 34", {}, "cut short"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        EXPECT_EQ(row.events, readAll(row.stream));
    }
}

// Any packet survives any noise before it that holds no FF FF header.
TEST(Protocol1Test, RandomPacketsRoundTripThroughTheReader)
{
    // The fixed seed gives the same packets on every run, so a failure can be repeated.
    std::mt19937 random(20261222);
    for (int i = 0; i < 20000; ++i) {
        // Ids run from 0 to FD. An id of FF would look like one more FF of the header.
        int id = static_cast<int>(random() % 0xFE);
        int code = static_cast<int>(random() % 256);
        // Parameters may themselves hold FF FF, which must not start a new packet.
        std::vector<uint8_t> params(random() % 16);
        for (uint8_t& b : params)
            b = static_cast<uint8_t>(random());
        std::vector<uint8_t> stream(random() % 4, 0x55);
        std::vector<uint8_t> packet = p1::encode(id, code, params);
        stream.insert(stream.end(), packet.begin(), packet.end());
        p1::PacketReader reader;
        int found = 0;
        for (uint8_t b : stream)
            if (reader.feed(b) == Event::Packet)
                ++found;
        // Stops here unless exactly one packet was found, since the checks below read what the
        // reader holds from it.
        ASSERT_EQ(1, found) << p1::hex(stream);
        EXPECT_EQ(id, reader.packet().id);
        EXPECT_EQ(code, reader.packet().code);
        EXPECT_EQ(params, reader.packet().params);
    }
}

}  // namespace
