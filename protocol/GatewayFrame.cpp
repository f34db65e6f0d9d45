/*
 * Writes a frame as text: a start mark, two leading bytes, the data count, the data, an end mark
 * and a checksum, each byte as two hex digits.
 */
#include "GatewayFrame.h"

namespace frame {

namespace {

const char digits[] = "0123456789ABCDEF";

// High digit first, so 0x2F becomes "2F"; returns the position after it.
char* putByte(char* at, uint8_t value) {
    *at++ = digits[value >> 4];
    *at++ = digits[value & 0x0F];
    return at;
}

}  // namespace

size_t encode(char* out, size_t size, uint8_t first, uint8_t second, const uint8_t* data,
              size_t count, bool corrupt) {
    const size_t length = encodedLength(count);
    // The count must fit one byte, and the buffer needs room for the closing null. On failure
    // nothing is written.
    if (count > 0xFF || size < length + 1)
        return 0;
    int sum = first + second + static_cast<int>(count);
    char* at = out;
    *at++ = START;
    at = putByte(at, first);
    at = putByte(at, second);
    at = putByte(at, static_cast<uint8_t>(count));
    for (size_t i = 0; i < count; ++i) {
        sum += data[i];
        at = putByte(at, data[i]);
    }
    *at++ = END;
    at = putByte(at, static_cast<uint8_t>(checksumOf(sum) + (corrupt ? 1 : 0)));
    *at = '\0';
    return length;
}

std::string encode(uint8_t first, uint8_t second, const std::vector<uint8_t>& data, bool corrupt) {
    std::string text(encodedLength(data.size()) + 1, '\0');
    const size_t length = encode(&text[0], text.size(), first, second, data.data(), data.size(),
                                 corrupt);
    // Drops the closing null, or leaves an empty string when encode returned 0.
    text.resize(length);
    return text;
}

}  // namespace frame
