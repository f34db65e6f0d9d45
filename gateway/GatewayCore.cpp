/*
 * Turns a request into calls on the bus, and what they return into the bytes of a reply. handle
 * finds the instruction in the table, sizes the reply by its shape and goes one of three ways: an
 * action, a sync write, or an exchange with one servo, whose status byte leads the reply with the
 * data behind it. describe words the same request for the trace without touching the bus. Payload
 * bytes are taken by position, so a request must come in with the length its instruction calls
 * for.
 */
#include "GatewayCore.h"

#include "ControlTable.h"
#include "InstructionTable.h"
#include "Instructions.h"
#include "Protocol1.h"
#include "TraceWords.h"

#include <cstdio>

namespace gateway {

namespace {

std::string registerLabel(int address)
{
    return "addr " + std::to_string(address) + " (" + registerName(address) + ")";
}

// Expects the layout handle builds: status, then the value with its low byte first. The bytes 00
// 34 02 give "status 00, value 564", as 52 + 2 * 256 = 564.
std::string statusText(const std::vector<uint8_t>& data)
{
    char text[64];
    if (data.empty())
        return "no data";
    if (data.size() == 1)
        std::snprintf(text, sizeof text, "status %02X", data[0]);
    else if (data.size() == 2)
        std::snprintf(text, sizeof text, "status %02X, value %d", data[0], data[1]);
    else
        std::snprintf(text, sizeof text, "status %02X, value %d", data[0], data[1] | (data[2] << 8));
    return text;
}

// Low byte first: FF 03 reads as 1023. Both at and at + 1 must lie within bytes.
int word(const std::vector<uint8_t>& bytes, size_t at)
{
    return bytes[at] | (bytes[at + 1] << 8);
}

// The servo, register and value a one-servo request names.
std::string describeTarget(const Request& request)
{
    const std::vector<uint8_t>& p = request.payload;
    char text[96];
    // length marks where the cases below append. The id is one byte, so this part always fits and
    // the room left stays positive.
    int length = std::snprintf(text, sizeof text, " servo %d", p[0]);
    switch (request.instruction) {
    case READ_BYTE:
    case READ_WORD:
        std::snprintf(text + length, sizeof text - length, " %s", registerLabel(p[1]).c_str());
        break;
    case READ_POSITION:
        std::snprintf(text + length, sizeof text - length, " %s",
                      registerLabel(ax::PRESENT_POSITION).c_str());
        break;
    case WRITE_BYTE:
    case REG_WRITE_BYTE:
        std::snprintf(text + length, sizeof text - length, " %s = %d", registerLabel(p[1]).c_str(), p[2]);
        break;
    case WRITE_WORD:
    case REG_WRITE_WORD:
        std::snprintf(text + length, sizeof text - length, " %s = %d", registerLabel(p[1]).c_str(),
                      word(p, 2));
        break;
    case GOTO_POSITION:
    case WRITE_POSITION:
        std::snprintf(text + length, sizeof text - length, " goal %d speed %d", word(p, 1), word(p, 3));
        break;
    default:
        break;
    }
    return text;
}

std::string describeSync(const Request& request)
{
    const std::vector<uint8_t>& p = request.payload;
    // Must agree with the width in the instruction's shape, which syncWrite goes by, or the trace
    // would show other entries than the bus gets.
    size_t width = request.instruction == SYNC_WRITE_WORD ? 2 : 1;
    std::string text = " " + registerLabel(p[0]) + ":";
    const char* separator = " ";
    for (size_t at = 1; at + width < p.size(); at += width + 1) {
        char entry[48];
        int value = width == 2 ? word(p, at + 1) : p[at + 1];
        std::snprintf(entry, sizeof entry, "%sservo %d = %d", separator, p[at], value);
        text += entry;
        separator = ", ";
    }
    return text;
}

}  // namespace

Core::Core(Bus& bus) : bus_(bus) {}

std::string Core::describe(const Request& request)
{
    std::string text = ::instructionName(request.instruction);
    const Instruction* in = findInstruction(request.instruction);
    if (!in || in->op == BusOp::Action)
        return text;
    return text + (in->op == BusOp::SyncWrite ? describeSync(request) : describeTarget(request));
}

Reply Core::handle(const Request& request)
{
    Reply reply;
    const Instruction* in = findInstruction(request.instruction);
    // An unknown instruction gets a default Reply, and the bus hears nothing of it.
    if (!in)
        return reply;
    bus_.beginRequest();
    // Zeros keep the reply at its full length when a read yields no values: with three reply
    // bytes, a timeout gives the status and two zeros.
    reply.data.assign(static_cast<size_t>(in->shape->replyData), 0);
    if (in->op == BusOp::Action) {
        if (request.port == GATEWAY_PORT)
            bus_.action();
    } else if (in->op == BusOp::SyncWrite) {
        if (request.port == GATEWAY_PORT)
            syncWrite(request);
    } else {
        std::vector<uint8_t> values;
        int status = pointToPoint(request, values);
        reply.data[0] = static_cast<uint8_t>(status);
        // Values beyond the reply's length are dropped.
        for (size_t i = 0; i < values.size() && i + 1 < reply.data.size(); ++i)
            reply.data[i + 1] = values[i];
    }
    reply.outcome = statusText(reply.data);
    return reply;
}

// Every instruction that addresses one servo: the first payload byte is its
// id. Nothing is relayed for another port, nor to the broadcast id or beyond:
// a broadcast gets no status, and a broadcast RESET would give every servo
// the same factory id.
int Core::pointToPoint(const Request& request, std::vector<uint8_t>& values)
{
    const Instruction& in = *findInstruction(request.instruction);
    const std::vector<uint8_t>& p = request.payload;
    int id = p[0];
    if (request.port != GATEWAY_PORT || id > p1::kMaxId)
        return DEVICE_TIMEOUT_BIT;
    if (in.op == BusOp::Ping)
        return bus_.ping(id);
    if (in.op == BusOp::Reset)
        return bus_.reset(id);
    // The register comes from the table or after the id; the data follows it.
    bool fixedAddress = in.shape->address >= 0;
    // With the register in the payload, 5, 30, 0, 2 means servo 5, register 30, data 0, 2. With a
    // fixed one, 5, 0, 2 gives the same data.
    int address = fixedAddress ? in.shape->address : p[1];
    std::vector<uint8_t> data(p.begin() + (fixedAddress ? 1 : 2), p.end());
    switch (in.op) {
    case BusOp::Read: {
        int status = bus_.read(id, address, in.shape->width, values);
        // Only a timeout voids the data; with other error bits set the values still go into the
        // reply.
        if (status & DEVICE_TIMEOUT_BIT)
            values.clear();
        return status;
    }
    case BusOp::Write:
        return bus_.write(id, address, data);
    default:   // RegWrite
        return bus_.regWrite(id, address, data);
    }
}

// Sync writes get no status back from the servos, so there is nothing to report.
void Core::syncWrite(const Request& request)
{
    const Instruction& in = *findInstruction(request.instruction);
    const std::vector<uint8_t>& p = request.payload;
    size_t width = static_cast<size_t>(in.shape->width);
    std::vector<SyncEntry> entries;
    // An entry is an id and width data bytes, and a cut-off last one is skipped. With width 2 and
    // 7 payload bytes, entries start at 1 and 4.
    for (size_t at = 1; at + width < p.size(); at += width + 1)
        entries.push_back({p[at], std::vector<uint8_t>(p.begin() + at + 1, p.begin() + at + 1 + width)});
    if (!entries.empty())
        bus_.syncWrite(p[0], in.shape->width, entries);
}

}  // namespace gateway
