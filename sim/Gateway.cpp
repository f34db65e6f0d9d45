#include "Gateway.h"

#include "DxComm.h"

#include <cstdio>

namespace sim {

namespace {

// Far enough apart that a user can tell the two servos apart at a glance.
constexpr int kStartPosition[] = {512, 256};

std::string registerLabel(int address)
{
    const Register* reg = registerAt(address);
    char text[64];
    std::snprintf(text, sizeof text, "addr %d (%s)", address, reg ? reg->name : "beyond the table");
    return text;
}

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

int word(const std::vector<uint8_t>& bytes, size_t at)
{
    return bytes[at] | (bytes[at + 1] << 8);
}

}  // namespace

Gateway::Gateway(std::set<int> absentIds, double now) : absent_(std::move(absentIds))
{
    for (int i = 0; i < 2; ++i)
        servos_.emplace_back(i + 1, kStartPosition[i], now);
}

Servo* Gateway::find(int port, int id)
{
    if (port != kServoPort || absent_.count(id))
        return nullptr;
    for (Servo& servo : servos_)
        if (servo.id() == id)
            return &servo;
    return nullptr;
}

Reply Gateway::handle(const Request& request, double now)
{
    Reply reply;
    reply.meaning = instructionName(request.instruction);
    switch (request.instruction) {
    case ACTION:
        action(request, now, reply);
        break;
    case SYNC_WRITE_BYTE:
    case SYNC_WRITE_WORD:
        syncWrite(request, now, reply);
        break;
    default:
        pointToPoint(request, now, reply);
        break;
    }
    reply.outcome = statusText(reply.data);
    return reply;
}

// Every instruction that addresses one servo: the first payload byte is its id.
void Gateway::pointToPoint(const Request& request, double now, Reply& reply)
{
    int id = request.payload[0];
    char servoText[32];
    std::snprintf(servoText, sizeof servoText, " servo %d", id);
    reply.meaning += servoText;
    reply.data.assign(replyDataLength(request.instruction), 0);
    Servo* servo = find(request.port, id);
    int status = kDeviceTimeout;
    switch (request.instruction) {
    case PING:
        status = servo ? 0 : status;
        break;
    case RESET:
        if (servo)
            servo->reset(now);
        status = servo ? 0 : status;
        break;
    case READ_BYTE:
        status = servo ? readInto(request, request.payload[1], 1, now, reply) : status;
        break;
    case READ_WORD:
        status = servo ? readInto(request, request.payload[1], 2, now, reply) : status;
        break;
    case READ_POSITION:
        status = servo ? readInto(request, kPresentPosition, 2, now, reply) : status;
        break;
    default:
        status = writeFrom(request, now, reply);
        break;
    }
    reply.data[0] = static_cast<uint8_t>(status);
}

int Gateway::readInto(const Request& request, int address, int count, double now, Reply& reply)
{
    reply.meaning += " " + registerLabel(address);
    Servo* servo = find(request.port, request.payload[0]);
    return servo->read(address, count, &reply.data[1], now);
}

// The write instructions: id, address, value bytes; the two position
// instructions carry goal position and moving speed, written together.
int Gateway::writeFrom(const Request& request, double now, Reply& reply)
{
    const std::vector<uint8_t>& p = request.payload;
    int ins = request.instruction;
    bool registered = ins == REG_WRITE_BYTE || ins == REG_WRITE_WORD || ins == WRITE_POSITION;
    int address = kGoalPosition;
    std::vector<uint8_t> bytes(p.begin() + 1, p.end());
    char text[96];
    if (ins == GOTO_POSITION || ins == WRITE_POSITION) {
        std::snprintf(text, sizeof text, " goal %d speed %d", word(p, 1), word(p, 3));
    } else {
        address = p[1];
        bytes.erase(bytes.begin());
        int value = bytes.size() == 2 ? word(bytes, 0) : bytes[0];
        std::snprintf(text, sizeof text, " %s = %d", registerLabel(address).c_str(), value);
    }
    reply.meaning += text;
    Servo* servo = find(request.port, p[0]);
    if (!servo)
        return kDeviceTimeout;
    return registered ? servo->registerWrite(address, bytes, now) : servo->write(address, bytes, now);
}

// Sync writes get no status back from the servos, so there is nothing to report.
void Gateway::syncWrite(const Request& request, double now, Reply& reply)
{
    const std::vector<uint8_t>& p = request.payload;
    size_t width = request.instruction == SYNC_WRITE_WORD ? 2 : 1;
    int address = p[0];
    reply.meaning += " " + registerLabel(address) + ":";
    const char* separator = " ";
    for (size_t at = 1; at + width < p.size(); at += width + 1) {
        std::vector<uint8_t> bytes(p.begin() + at + 1, p.begin() + at + 1 + width);
        char text[48];
        int value = width == 2 ? word(bytes, 0) : bytes[0];
        std::snprintf(text, sizeof text, "%sservo %d = %d", separator, p[at], value);
        reply.meaning += text;
        separator = ", ";
        if (Servo* servo = find(request.port, p[at]))
            servo->write(address, bytes, now);
    }
}

void Gateway::action(const Request& request, double now, Reply&)
{
    if (request.port != kServoPort)
        return;
    for (Servo& servo : servos_)
        if (!absent_.count(servo.id()))
            servo.action(now);
}

}  // namespace sim
