// The gateway's side of the framed ASCII-hex wire format: request frames
// read strictly. Reply frames are built by the shared encoder (frame::encode).
#ifndef SERVO_GATEWAY_REQUESTFRAME_H
#define SERVO_GATEWAY_REQUESTFRAME_H

#include "GatewayFrame.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace gateway {

struct Request {
    int instruction = 0;
    int port = 0;
    std::vector<uint8_t> payload;
};

enum class ParseResult {
    Ok,
    NotHex,              // a character that is not an uppercase hex digit
    BadLayout,           // no '&' two characters from the end, or odd digit count
    LengthMismatch,      // length byte differs from the data that came
    BadChecksum,
    UnknownInstruction,
    BadPayloadLength,    // length not allowed for the instruction
};

const char* describe(ParseResult result);

// Parses a whole frame text, '%' to the second checksum digit.
ParseResult parseRequest(const std::string& text, Request& out);

// Reply data length for an instruction, or -1 for an unknown one.
int replyDataLength(int instruction);

// Collects characters into frame texts: '%' starts (and restarts) a frame,
// '&' and two more characters end it. Anything between frames is dropped,
// and so is a frame that grows past the limit without its '&'.
class FrameReader {
public:
    // The longest request: 255 data bytes.
    static constexpr size_t kLimit = frame::encodedLength(255);

    // Returns true when c completed a frame, which frame() then holds.
    bool feed(char c);
    const std::string& frame() const { return frame_; }
    bool inFrame() const { return collecting_; }
    // Number of frames dropped for their length since the last call.
    int takeOverflows();

private:
    std::string frame_;
    bool collecting_ = false;
    int afterTerminator_ = -1;   // checksum digits seen after '&', -1 before it
    int overflows_ = 0;
};

}  // namespace gateway

#endif
