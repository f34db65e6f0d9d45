// The gateway's instructions, one table.
#include "Instructions.h"

#include "ControlTable.h"

namespace {

// One constant table describes each instruction's payload, and the functions below work from its
// rows rather than from code of their own per instruction. findShape turns a code into a row;
// payloadFits checks a received length against that row, and the two encoders lay out bytes by its
// field widths through putValue. The table is constant and the functions keep no state, so calls
// may come in any order.
constexpr int kFromPayload = -1;

constexpr PayloadField kId = {"id", 1};
constexpr PayloadField kAddress = {"addr", 1};
constexpr PayloadField kValue = {"value", 1};
constexpr PayloadField kWord = {"low high", 2};
constexpr PayloadField kNone = {"", 0};

// Writes the value at out[at] onwards, unless it would pass room.
bool putValue(uint8_t* out, size_t room, size_t& at, int value, int width) {
    // The whole width is checked before the first byte goes out, so a word is never half written
    // and at stays put on failure.
    if (at + static_cast<size_t>(width) > room)
        return false;
    // Low byte first, higher bits dropped: 291 (0x0123) in two bytes becomes 0x23, 0x01.
    for (int i = 0; i < width; ++i)
        out[at++] = static_cast<uint8_t>((value >> (8 * i)) & 0xFF);
    return true;
}

}  // namespace

// Initialisers follow the member order of InstructionShape, so reordering either one alone shifts
// meanings. Field slots a row leaves out are zeroed, with a null name, so loops must stop at
// fieldCount.
const InstructionShape instructionShapes[] = {
    {RESET, "RESET", {kId}, 1, false, {kNone}, kFromPayload, 0, 1},
    {PING, "PING", {kId}, 1, false, {kNone}, kFromPayload, 0, 1},
    {ACTION, "ACTION", {kNone}, 0, false, {kNone}, kFromPayload, 0, 0},
    {READ_BYTE, "READ_BYTE", {kId, kAddress}, 2, false, {kNone}, kFromPayload, 1, 2},
    {WRITE_BYTE, "WRITE_BYTE", {kId, kAddress, kValue}, 3, false, {kNone}, kFromPayload, 1, 1},
    {READ_WORD, "READ_WORD", {kId, kAddress}, 2, false, {kNone}, kFromPayload, 2, 3},
    {WRITE_WORD, "WRITE_WORD", {kId, kAddress, kWord}, 3, false, {kNone}, kFromPayload, 2, 1},
    {SYNC_WRITE_BYTE, "SYNC_WRITE_BYTE", {kAddress}, 1, true, {kId, kValue}, kFromPayload, 1, 0},
    {SYNC_WRITE_WORD, "SYNC_WRITE_WORD", {kAddress}, 1, true, {kId, kWord}, kFromPayload, 2, 0},
    {REG_WRITE_BYTE, "REG_WRITE_BYTE", {kId, kAddress, kValue}, 3, false, {kNone}, kFromPayload,
     1, 1},
    {REG_WRITE_WORD, "REG_WRITE_WORD", {kId, kAddress, kWord}, 3, false, {kNone}, kFromPayload, 2,
     1},
    // The gateway's own three. Goal position and moving speed are
    // neighbours, so the pair is one write of four bytes.
    {GOTO_POSITION, "GOTO_POSITION", {kId, {"goal(word)", 2}, {"speed(word)", 2}}, 3, false,
     {kNone}, ax::GOAL_POSITION, 4, 1},
    {WRITE_POSITION, "WRITE_POSITION", {kId, {"goal(word)", 2}, {"speed(word)", 2}}, 3, false,
     {kNone}, ax::GOAL_POSITION, 4, 1},
    {READ_POSITION, "READ_POSITION", {kId}, 1, false, {kNone}, ax::PRESENT_POSITION, 2, 3},
};

const size_t instructionCount = sizeof instructionShapes / sizeof instructionShapes[0];

// Four bytes from address 30 reach 33, which covers the speed word only while it starts at 32.
static_assert(ax::MOVING_SPEED == ax::GOAL_POSITION + 2,
              "the position instructions write goal position and moving speed in one go");

const InstructionShape* findShape(int code) {
    for (const InstructionShape& shape : instructionShapes)
        if (shape.code == code)
            return &shape;
    return nullptr;
}

const char* instructionName(int code) {
    const InstructionShape* shape = findShape(code);
    return shape ? shape->name : "UNKNOWN";
}

bool payloadFits(const InstructionShape& shape, size_t n) {
    size_t fixed = 0;
    for (int i = 0; i < shape.fieldCount; ++i)
        fixed += static_cast<size_t>(shape.fields[i].width);
    // This return also keeps rows whose entry widths add up to zero away from the modulo below.
    if (!shape.sync)
        return n == fixed;
    const size_t entry = static_cast<size_t>(shape.entry[0].width + shape.entry[1].width);
    // For SYNC_WRITE_WORD, 7 bytes fit: 1 for the address, then two entries of 3. The address
    // alone fits too, as zero entries.
    return n >= fixed && (n - fixed) % entry == 0;
}

size_t encodePayload(const InstructionShape& shape, const int* values, size_t count,
                     uint8_t* out, size_t room) {
    size_t at = 0;
    // With fewer values than fields the payload ends early and is still returned as a success.
    for (int i = 0; i < shape.fieldCount && static_cast<size_t>(i) < count; ++i)
        if (!putValue(out, room, at, values[i], shape.fields[i].width))
            return 0;
    // ACTION has no fields, so its 0 here is a valid empty payload, not a failure.
    return at;
}

// Needs a sync row, and ids and values with at least count elements each.
size_t encodeSyncPayload(const InstructionShape& shape, int address, const int* ids,
                         const int* values, int count, uint8_t* out, size_t room) {
    size_t at = 0;
    if (!putValue(out, room, at, address, shape.fields[0].width))
        return 0;
    for (int i = 0; i < count; ++i)
        if (!putValue(out, room, at, ids[i], shape.entry[0].width) ||
            !putValue(out, room, at, values[i], shape.entry[1].width))
            return 0;
    return at;
}
