// The pieces of the gateway's ASCII-hex frame that both ends build alike:
// '%', two header bytes, the data length N, N data bytes, '&' and a
// checksum, every byte as two uppercase hex digits. How a frame is read
// differs by end (the panel's reader is lenient, the gateway's strict), so
// each end keeps its own decoder.
#ifndef SERVO_PROTOCOL_GATEWAYFRAME_H
#define SERVO_PROTOCOL_GATEWAYFRAME_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace frame {

constexpr char START = '%';
constexpr char END = '&';

// The byte that makes sum, and itself, a multiple of 256.
inline int checksumOf(int sum) { return (-sum) & 0xFF; }

// The value of an uppercase hex digit, or -1.
inline int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The frame's characters, NUL-terminated, into out; the characters written
// without the NUL, or 0 when size is too small or count over 255. corrupt
// adds one to the checksum, so that the far end rejects the frame.
size_t encode(char* out, size_t size, uint8_t first, uint8_t second, const uint8_t* data,
              size_t count, bool corrupt = false);
std::string encode(uint8_t first, uint8_t second, const std::vector<uint8_t>& data,
                   bool corrupt = false);

// The characters a frame of count data bytes takes on the line.
constexpr size_t encodedLength(size_t count) { return 10 + 2 * count; }

}  // namespace frame

#endif
