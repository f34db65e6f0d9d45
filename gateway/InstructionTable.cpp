/*
 * Maps the gateway's instruction codes to servo-bus operations, and writes the help's instruction
 * list from the same rows. A lookup by code hands out a pointer into the constant table, valid as
 * long as the program runs. For the help, a row's payload is first put into words, and those words
 * are then cut up again to describe the bus packet, so the two steps have to agree on blanks as
 * separators.
 */
#include "InstructionTable.h"

#include "Instructions.h"
#include "Protocol1.h"

#include <cstdio>

namespace gateway {

namespace {

// The order of the rows is the order of the help text; lookups do not depend on it. A note is used
// as a printf format: it may hold up to two %d, and a literal percent sign would have to be
// doubled.
const Instruction kInstructions[] = {
    {findShape(RESET), BusOp::Reset,
     "factory defaults: a real servo may come back with id 1 and its factory baud rate"},
    {findShape(PING), BusOp::Ping, ""},
    {findShape(ACTION), BusOp::Action, "applies every servo's registered write"},
    {findShape(READ_BYTE), BusOp::Read, ""},
    {findShape(WRITE_BYTE), BusOp::Write, ""},
    {findShape(READ_WORD), BusOp::Read, ""},
    {findShape(WRITE_WORD), BusOp::Write, ""},
    {findShape(SYNC_WRITE_BYTE), BusOp::SyncWrite, ""},
    {findShape(SYNC_WRITE_WORD), BusOp::SyncWrite, ""},
    {findShape(REG_WRITE_BYTE), BusOp::RegWrite, "applied by ACTION"},
    {findShape(REG_WRITE_WORD), BusOp::RegWrite, "applied by ACTION"},
    {findShape(GOTO_POSITION), BusOp::Write, "goal position (%d) and moving speed (%d) at once"},
    {findShape(WRITE_POSITION), BusOp::RegWrite, "the same pair, for the next ACTION"},
    {findShape(READ_POSITION), BusOp::Read, "the present position (%d)"},
};

// The payload in words: "id addr low high", "addr {id value}...".
std::string payloadWords(const InstructionShape& shape)
{
    std::string words;
    for (int i = 0; i < shape.fieldCount; ++i)
        words += (i > 0 ? " " : "") + std::string(shape.fields[i].name);
    // The blank inside the braces makes two words of an entry, so payloadAfter puts a comma there
    // too: "{id value}..." becomes "{id, value}...".
    if (shape.sync)
        words += std::string(" {") + shape.entry[0].name + " " + shape.entry[1].name + "}...";
    return words;
}

// The reply's data in words.
const char* replyWords(const InstructionShape& shape)
{
    // The count includes the status byte, so 2 means one byte of value; anything not listed is
    // described as a word.
    switch (shape.replyData) {
    case 0: return "no data";
    case 1: return "status";
    case 2: return "status, value";
    default: return "status, low, high";
    }
}

// The payload's words after the first `skip` ones, comma-separated.
std::string payloadAfter(const char* payload, int skip)
{
    std::string words = payload, out;
    size_t at = 0;
    // Each round moves `at` past one blank; too few words leave it at npos and the result empty.
    // For "id addr low high" and skip 2 it goes 0, 3, 8, and the rest comes out as "low, high".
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
    const InstructionShape& shape = *in.shape;
    char head[48];
    std::snprintf(head, sizeof head, "%s (0x%02X) to ", busInstructionName(in.op),
                  busInstructionCode(in.op));
    // A negative address marks a shape whose request names the register itself. Its payload then
    // starts with id and addr, both told already, hence two words to skip; with a fixed register
    // only the id is.
    const bool fromPayload = shape.address < 0;
    std::string address = fromPayload ? "addr" : std::to_string(shape.address);
    int skip = fromPayload ? 2 : 1;
    const std::string payload = payloadWords(shape);
    switch (in.op) {
    case BusOp::Ping:
    case BusOp::Reset:
        return head + std::string("id");
    case BusOp::Action:
        return head + std::string("0xFE, no status awaited");
    case BusOp::SyncWrite:
        // Skips one word whatever `skip` says: a sync payload starts with addr, and its ids stand
        // inside the entries.
        return head + std::string("0xFE: addr, ") + std::to_string(shape.width) + ", " +
               payloadAfter(payload.c_str(), 1) + ", no status awaited";
    case BusOp::Read:
        return head + std::string("id: ") + address + ", length " + std::to_string(shape.width);
    default:   // Write, RegWrite
        return head + std::string("id: ") + address + ", " + payloadAfter(payload.c_str(), skip);
    }
}

}  // namespace

const Instruction* findInstruction(int code)
{
    for (const Instruction& in : kInstructions)
        if (in.shape && in.shape->code == code)
            return &in;
    return nullptr;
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
    // Reached only by a value outside the enumeration; 0 is none of the protocol's instruction
    // codes listed in p1::Code.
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
        const InstructionShape& shape = *in.shape;
        const std::string payload = payloadWords(shape);
        std::snprintf(line, sizeof line, "  0x%02X %s%s%s -> %s\n       as %s\n", shape.code,
                      shape.name, payload.empty() ? "" : " ", payload.c_str(), replyWords(shape),
                      busPacket(in).c_str());
        text += line;
        if (in.note[0]) {
            char note[160];
            // The second number is the register after a two-byte word: an address of 30 would give
            // 30 and 32. Arguments a note has no %d for are ignored, but a row with a negative
            // address must not use one.
            std::snprintf(note, sizeof note, in.note, shape.address, shape.address + 2);
            text += std::string("       ") + note + "\n";
        }
    }
    return text;
}

}  // namespace gateway
