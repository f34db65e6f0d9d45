/*
 * Builds protocol 1.0 packets and finds them again in a stream of single bytes. encode lays out a
 * whole packet and closes it with checksum; PacketReader::feed goes through one state per field,
 * keeping a running sum, and reports an event when a packet ends or fails.
 */
#include "Protocol1.h"

namespace p1 {

const char* instructionName(int code)
{
    switch (code) {
    case kPing: return "PING";
    case kRead: return "READ";
    case kWrite: return "WRITE";
    case kRegWrite: return "REG_WRITE";
    case kAction: return "ACTION";
    case kReset: return "RESET";
    case kSyncWrite: return "SYNC_WRITE";
    default: return "UNKNOWN";
    }
}

uint8_t checksum(int id, int code, const uint8_t* params, size_t count)
{
    // For a PING to id 1 the sum is 1 + 2 + 1 = 4, and its inverted low byte is 0xFB.
    unsigned sum = static_cast<unsigned>(id) + static_cast<unsigned>(count + 2) +
                   static_cast<unsigned>(code);
    for (size_t i = 0; i < count; ++i)
        sum += params[i];
    return static_cast<uint8_t>(~sum & 0xFF);
}

std::vector<uint8_t> encode(int id, int code, const std::vector<uint8_t>& params)
{
    std::vector<uint8_t> bytes;
    bytes.reserve(kOverhead + params.size());
    // The length must fit one byte, so params may hold at most 253 bytes.
    for (int b : {0xFF, 0xFF, id, static_cast<int>(params.size() + 2), code})
        bytes.push_back(static_cast<uint8_t>(b));
    for (uint8_t b : params)
        bytes.push_back(b);
    bytes.push_back(checksum(id, code, params.data(), params.size()));
    return bytes;
}

void PacketReader::reset()
{
    state_ = kHunt;
}

PacketReader::Event PacketReader::restart(Event event)
{
    // packet_ and raw_ are left alone, so the caller can still read them after the event; the next
    // id byte overwrites them.
    state_ = kHunt;
    return event;
}

PacketReader::Event PacketReader::feed(uint8_t byte)
{
    // Bytes up to the id are not added here, as the kId case writes header and id into raw_
    // together.
    if (state_ > kId)
        raw_.push_back(byte);
    switch (state_) {
    case kHunt:
        if (byte == 0xFF)
            state_ = kSecondFF;
        return Event::None;
    case kSecondFF:
        state_ = byte == 0xFF ? kId : kHunt;
        return Event::None;
    case kId:
        // FF is no id: the header was one byte further on.
        if (byte != 0xFF) {
            raw_.assign({0xFF, 0xFF, byte});
            packet_.id = byte;
            sum_ = byte;
            state_ = kLength;
        }
        return Event::None;
    case kLength:
        // Code and checksum alone make 2, so a smaller length cannot be true.
        if (byte < 2)
            return restart(Event::BadLength);
        length_ = byte;
        sum_ += byte;
        state_ = kCode;
        return Event::None;
    case kCode:
        packet_.code = byte;
        packet_.params.clear();
        sum_ += byte;
        // Without params the next byte is already the checksum; kParams would store it as data and
        // never reach its count.
        state_ = length_ == 2 ? kChecksum : kParams;
        return Event::None;
    case kParams:
        packet_.params.push_back(byte);
        sum_ += byte;
        if (static_cast<int>(packet_.params.size()) == length_ - 2)
            state_ = kChecksum;
        return Event::None;
    case kChecksum:
        // The checksum is the sum inverted, so the two add up to 0xFF in the low byte: 0x04 +
        // 0xFB.
        return restart(((sum_ + byte) & 0xFF) == 0xFF ? Event::Packet : Event::BadChecksum);
    }
    return Event::None;
}

const char* describe(PacketReader::Event event)
{
    switch (event) {
    case PacketReader::Event::None: return "incomplete";
    case PacketReader::Event::Packet: return "ok";
    case PacketReader::Event::BadChecksum: return "bad checksum";
    case PacketReader::Event::BadLength: return "length below 2";
    }
    return "?";
}

std::string hex(const uint8_t* data, size_t size)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (size_t i = 0; i < size; ++i) {
        if (i > 0)
            text += ' ';
        text += digits[data[i] >> 4];
        text += digits[data[i] & 0x0F];
    }
    return text;
}

}  // namespace p1
