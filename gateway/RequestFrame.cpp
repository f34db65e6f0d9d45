#include "RequestFrame.h"

#include "Instructions.h"

namespace gateway {

namespace {

// Decodes pairs of uppercase hex digits; false on anything else.
bool decodeHex(const std::string& text, size_t begin, size_t end, std::vector<uint8_t>& out)
{
    // The range must hold an even number of characters, as text[i + 1] is read unchecked;
    // parseRequest tests that first.
    for (size_t i = begin; i < end; i += 2) {
        int high = frame::hexValue(text[i]);
        int low = frame::hexValue(text[i + 1]);
        if (high < 0 || low < 0)
            return false;
        out.push_back(static_cast<uint8_t>(high * 16 + low));
    }
    return true;
}

}  // namespace

const char* describe(ParseResult result)
{
    switch (result) {
    case ParseResult::Ok: return "ok";
    case ParseResult::NotHex: return "not uppercase hex";
    case ParseResult::BadLayout: return "malformed frame";
    case ParseResult::LengthMismatch: return "length byte does not match the data";
    case ParseResult::BadChecksum: return "bad checksum";
    case ParseResult::UnknownInstruction: return "unknown instruction";
    case ParseResult::BadPayloadLength: return "wrong payload length for the instruction";
    }
    return "?";
}

ParseResult parseRequest(const std::string& text, Request& out)
{
    size_t size = text.size();
    if (size < frame::encodedLength(0) || text[0] != frame::START || text[size - 3] != frame::END ||
        (size - 4) % 2 != 0)
        return ParseResult::BadLayout;
    std::vector<uint8_t> bytes;
    if (!decodeHex(text, 1, size - 3, bytes) || !decodeHex(text, size - 2, size, bytes))
        return ParseResult::NotHex;
    size_t dataCount = bytes.size() - 4;   // header bytes and checksum
    if (bytes[2] != dataCount)
        return ParseResult::LengthMismatch;
    unsigned sum = 0;
    for (uint8_t b : bytes)
        sum += b;
    if ((sum & 0xFF) != 0)
        return ParseResult::BadChecksum;
    const InstructionShape* instruction = findShape(bytes[0]);
    if (!instruction)
        return ParseResult::UnknownInstruction;
    if (!payloadFits(*instruction, dataCount))
        return ParseResult::BadPayloadLength;
    out.instruction = bytes[0];
    out.port = bytes[1];
    out.payload.assign(bytes.begin() + 3, bytes.end() - 1);
    return ParseResult::Ok;
}

int replyDataLength(int instruction)
{
    const InstructionShape* in = findShape(instruction);
    return in ? in->replyData : -1;
}

bool FrameReader::feed(char c)
{
    if (c == frame::START) {
        frame_ = "%";
        collecting_ = true;
        afterTerminator_ = -1;
        return false;
    }
    if (!collecting_)
        return false;
    // Tested before the character is added, so a frame of exactly kLimit characters still
    // completes. After a drop, characters are skipped until the next '%'.
    if (frame_.size() >= kLimit) {
        collecting_ = false;
        frame_.clear();
        ++overflows_;
        return false;
    }
    frame_ += c;
    // Counts whatever follows '&', even another '&'; it is parseRequest that refuses what is not
    // hex.
    if (afterTerminator_ >= 0)
        ++afterTerminator_;
    else if (c == frame::END)
        afterTerminator_ = 0;
    if (afterTerminator_ < 2)
        return false;
    // The text stays in frame_ until the next '%' replaces it.
    collecting_ = false;
    return true;
}

int FrameReader::takeOverflows()
{
    int n = overflows_;
    overflows_ = 0;
    return n;
}

}  // namespace gateway
