/*
 * Keeps one constant table of the gateway's instructions and answers every question here from it.
 * findInstruction gives the row for a code, payloadFits checks a byte count against that row, and
 * busInstructionCode turns its operation into the protocol code. instructionHelp walks the same
 * rows and has busPacket word each packet from the row's operation, address, width and payload, so
 * a changed row changes the help too.
 */
#include "InstructionTable.h"

#include "Instructions.h"
#include "Protocol1.h"

#include <cstdio>

namespace gateway {

namespace {

// Both marks are -1 but belong to different fields: this one to address, the next to
// payloadLength.
constexpr int kFromPayload = -1;
constexpr int kSyncPayload = -1;

// Lengths count bytes, not the words of the text: "id goal(word) speed(word)" is 1 + 2 + 2 = 5. A
// read's reply is the status byte plus width, so READ_WORD has 3. Texts left blank must be "",
// never null, since instructionHelp looks at their first character.
const Instruction kInstructions[] = {
    {RESET, "id", 1, "status", 1, BusOp::Reset, kFromPayload, 0,
     "factory defaults: a real servo may come back with id 1 and its factory baud rate"},
    {PING, "id", 1, "status", 1, BusOp::Ping, kFromPayload, 0, ""},
    {ACTION, "", 0, "no data", 0, BusOp::Action, kFromPayload, 0,
     "applies every servo's registered write"},
    {READ_BYTE, "id addr", 2, "status, value", 2, BusOp::Read, kFromPayload, 1, ""},
    {WRITE_BYTE, "id addr value", 3, "status", 1, BusOp::Write, kFromPayload, 1, ""},
    {READ_WORD, "id addr", 2, "status, low, high", 3, BusOp::Read, kFromPayload, 2, ""},
    {WRITE_WORD, "id addr low high", 4, "status", 1, BusOp::Write, kFromPayload, 2, ""},
    {SYNC_WRITE_BYTE, "addr {id value}...", kSyncPayload, "no data", 0, BusOp::SyncWrite,
     kFromPayload, 1, ""},
    {SYNC_WRITE_WORD, "addr {id low high}...", kSyncPayload, "no data", 0, BusOp::SyncWrite,
     kFromPayload, 2, ""},
    {REG_WRITE_BYTE, "id addr value", 3, "status", 1, BusOp::RegWrite, kFromPayload, 1,
     "applied by ACTION"},
    {REG_WRITE_WORD, "id addr low high", 4, "status", 1, BusOp::RegWrite, kFromPayload, 2,
     "applied by ACTION"},
    // The gateway's own three: goal position (30) and moving speed (32) are
    // neighbours, so the pair is one four-byte write.
    {GOTO_POSITION, "id goal(word) speed(word)", 5, "status", 1, BusOp::Write, 30, 4,
     "goal position (30) and moving speed (32) at once"},
    {WRITE_POSITION, "id goal(word) speed(word)", 5, "status", 1, BusOp::RegWrite, 30, 4,
     "the same pair, for the next ACTION"},
    {READ_POSITION, "id", 1, "status, low, high", 3, BusOp::Read, 36, 2, "the present position (36)"},
};

// The payload's words after the first `skip` ones, comma-separated.
std::string payloadAfter(const char* payload, int skip)
{
    // With skip 2, "id addr low high" gives "low, high". A payload with no more than skip words
    // gives an empty string.
    std::string words = payload, out;
    size_t at = 0;
    for (int i = 0; i < skip && at != std::string::npos; ++i)
        at = words.find(' ', at) == std::string::npos ? std::string::npos : words.find(' ', at) + 1;
    if (at == std::string::npos)
        return out;
    for (size_t next; (next = words.find(' ', at)) != std::string::npos; at = next + 1)
        out += words.substr(at, next - at) + ", ";
    return out + words.substr(at);
}

// The packet in words: "READ (0x02) to id: addr, length 2".
std::string busPacket(const Instruction& in)
{
    char head[48];
    std::snprintf(head, sizeof head, "%s (0x%02X) to ", busInstructionName(in.op),
                  busInstructionCode(in.op));
    std::string address = in.address == kFromPayload ? "addr" : std::to_string(in.address);
    // A register taken from the payload means both id and addr are dropped from the data; a fixed
    // one leaves only id to drop. GOTO_POSITION so becomes "WRITE (0x03) to id: 30, goal(word),
    // speed(word)".
    int skip = in.address == kFromPayload ? 2 : 1;
    switch (in.op) {
    case BusOp::Ping:
    case BusOp::Reset:
        return head + std::string("id");
    case BusOp::Action:
        return head + std::string("0xFE, no status awaited");
    // A sync payload starts with addr and has no leading id, so one word is skipped whatever skip
    // says.
    case BusOp::SyncWrite:
        return head + std::string("0xFE: addr, ") + std::to_string(in.width) + ", " +
               payloadAfter(in.payload, 1) + ", no status awaited";
    case BusOp::Read:
        return head + std::string("id: ") + address + ", length " + std::to_string(in.width);
    default:   // Write, RegWrite
        return head + std::string("id: ") + address + ", " + payloadAfter(in.payload, skip);
    }
}

}  // namespace

const Instruction* findInstruction(int code)
{
    // The pointer returned is into the static table, so it stays valid and is not the caller's to
    // free.
    for (const Instruction& in : kInstructions)
        if (in.code == code)
            return &in;
    return nullptr;
}

bool payloadFits(const Instruction& instruction, size_t n)
{
    if (instruction.payloadLength != kSyncPayload)
        return n == static_cast<size_t>(instruction.payloadLength);
    // Each entry is a servo id and its data: with width 2 an entry is 3 bytes, so 7 bytes are the
    // address and two servos. Testing n >= 1 first keeps n - 1 from wrapping round at 0.
    size_t entry = 1 + static_cast<size_t>(instruction.width);
    return n >= 1 && (n - 1) % entry == 0;
}

int busInstructionCode(BusOp op)
{
    switch (op) {
    case BusOp::Ping: return p1::kPing;
    case BusOp::Read: return p1::kRead;
    case BusOp::Write: return p1::kWrite;
    case BusOp::RegWrite: return p1::kRegWrite;
    case BusOp::Action: return p1::kAction;
    case BusOp::Reset: return p1::kReset;
    case BusOp::SyncWrite: return p1::kSyncWrite;
    }
    // Reached only by a value outside the enum; busInstructionName then gives "UNKNOWN".
    return 0;
}

const char* busInstructionName(BusOp op)
{
    return p1::instructionName(busInstructionCode(op));
}

std::string instructionHelp()
{
    std::string text;
    char line[256];
    for (const Instruction& in : kInstructions) {
        // The leading :: picks the global instructionName, which takes gateway codes; p1's takes
        // bus codes.
        std::snprintf(line, sizeof line, "  0x%02X %s%s%s -> %s\n       as %s\n", in.code,
                      ::instructionName(in.code), in.payload[0] ? " " : "", in.payload, in.reply,
                      busPacket(in).c_str());
        text += line;
        if (in.note[0])
            text += std::string("       ") + in.note + "\n";
    }
    return text;
}

}  // namespace gateway
