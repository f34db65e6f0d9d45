// Protocol 1.0 servo-bus packets, both ways: FF FF id length code params
// checksum, where length counts the code, the params and the checksum, code is
// the instruction (master to servo) or the error byte (a servo's status
// packet), and checksum is the low byte of the inverted sum of id to params.
#ifndef SERVO_GATEWAY_PROTOCOL1_H
#define SERVO_GATEWAY_PROTOCOL1_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace p1 {

constexpr int kBroadcast = 0xFE;
constexpr int kMaxId = 0xFD;
// Header, id, length, code and checksum: a packet without params.
constexpr size_t kOverhead = 6;
constexpr size_t kMaxParams = 253;

enum Code {
    kPing = 0x01,
    kRead = 0x02,
    kWrite = 0x03,
    kRegWrite = 0x04,
    kAction = 0x05,
    kReset = 0x06,
    kSyncWrite = 0x83,
};

const char* instructionName(int code);

struct Packet {
    int id = 0;
    int code = 0;
    std::vector<uint8_t> params;
};

uint8_t checksum(int id, int code, const uint8_t* params, size_t count);
std::vector<uint8_t> encode(int id, int code, const std::vector<uint8_t>& params);

// Takes bytes as they come off the bus and finds packets in them: hunts for
// FF FF (a longer run of FF counts as one header), then reads id, length,
// code, params and checksum. A bad length or checksum is reported and the
// hunt starts again after it.
class PacketReader {
public:
    enum class Event { None, Packet, BadChecksum, BadLength };

    Event feed(uint8_t byte);
    // The packet that the last Packet or BadChecksum event completed.
    const Packet& packet() const { return packet_; }
    // Its bytes as they came, from the FF FF header on.
    const std::vector<uint8_t>& raw() const { return raw_; }
    // Whether a packet has begun (its header was seen) and is not complete.
    bool inPacket() const { return state_ > kSecondFF; }
    void reset();

private:
    enum State { kHunt, kSecondFF, kId, kLength, kCode, kParams, kChecksum };

    Event restart(Event event);

    State state_ = kHunt;
    int length_ = 0;
    unsigned sum_ = 0;
    Packet packet_;
    std::vector<uint8_t> raw_;
};

const char* describe(PacketReader::Event event);

// Bytes as hex pairs with a blank between: "FF FF 01 02 01 FB".
std::string hex(const uint8_t* data, size_t size);
inline std::string hex(const std::vector<uint8_t>& bytes) { return hex(bytes.data(), bytes.size()); }

}  // namespace p1

#endif
