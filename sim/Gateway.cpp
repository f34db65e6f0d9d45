/*
 * Runs one parsed request on two simulated servos and builds the reply's bytes along with the
 * words the trace shows for both. handle chooses the path by instruction: ACTION goes to the
 * servos present, a sync write walks its own list of servos, and the rest address the servo named
 * in the first payload byte. Only that last path fills the reply's data; the other two leave it
 * empty. Payload bytes are indexed by instruction alone, so a request must already have the length
 * its instruction calls for. The time comes in from the caller and is handed on to the servos.
 */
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

// Tells the kind of reply from its size alone: one byte is a bare status, two add a byte value,
// and more add a word with the low byte first. So 00 00 02 reads "status 00, value 512".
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

// Low byte first, so 2C 01 is 300. The caller makes sure that at + 1 is inside bytes.
int word(const std::vector<uint8_t>& bytes, size_t at)
{
    return bytes[at] | (bytes[at + 1] << 8);
}

}  // namespace

// Absent servos are built like the others, with ids 1 and 2 starting at 512 and 256; find and
// action are what keep requests from reaching them.
Gateway::Gateway(std::set<int> absentIds, double now) : absent_(std::move(absentIds))
{
    for (int i = 0; i < 2; ++i)
        servos_.emplace_back(i + 1, kStartPosition[i], now);
}

// A wrong port, an absent servo and an unknown id all give nullptr, which pointToPoint turns into
// the same timeout status. The pointer goes into servos_, which grows only in the constructor, so
// it stays valid.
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
    reply.meaning = ::instructionName(request.instruction);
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
    // Must come after the switch, since it words the data that the handlers filled in.
    reply.outcome = statusText(reply.data);
    return reply;
}

// Every instruction that addresses one servo: the first payload byte is its id.
void Gateway::pointToPoint(const Request& request, double now, Reply& reply)
{
    reply.meaning += describeTarget(request);
    // Sized before run is called, because run stores read values straight into data[1] and after.
    // With no servo to answer, the zeros stay, so a READ_WORD then replies 80 00 00.
    reply.data.assign(replyDataLength(request.instruction), 0);
    Servo* servo = find(request.port, request.payload[0]);
    reply.data[0] = static_cast<uint8_t>(servo ? run(*servo, request, now, reply) : kDeviceTimeout);
}

// The servo, register and value a one-servo request names, for the trace.
std::string Gateway::describeTarget(const Request& request)
{
    const std::vector<uint8_t>& p = request.payload;
    char text[96];
    // length marks where the servo's id ends, so that each case below appends its own details
    // there.
    int length = std::snprintf(text, sizeof text, " servo %d", p[0]);
    switch (request.instruction) {
    case READ_BYTE:
    case READ_WORD:
        std::snprintf(text + length, sizeof text - length, " %s", registerLabel(p[1]).c_str());
        break;
    case READ_POSITION:
        std::snprintf(text + length, sizeof text - length, " %s",
                      registerLabel(kPresentPosition).c_str());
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

// Returns the servo's status byte; read values go into the reply after it.
int Gateway::run(Servo& servo, const Request& request, double now, Reply& reply)
{
    const std::vector<uint8_t>& p = request.payload;
    switch (request.instruction) {
    case PING:
        // Getting this far means find returned a servo, which is all that a ping asks.
        return 0;
    case RESET:
        servo.reset(now);
        return 0;
    case READ_BYTE:
        return servo.read(p[1], 1, &reply.data[1], now);
    case READ_WORD:
        return servo.read(p[1], 2, &reply.data[1], now);
    case READ_POSITION:
        return servo.read(kPresentPosition, 2, &reply.data[1], now);
    case WRITE_BYTE:
    case WRITE_WORD:
        // Skips the id and the address; what is left is one byte or two, so both widths share the
        // call.
        return servo.write(p[1], std::vector<uint8_t>(p.begin() + 2, p.end()), now);
    case REG_WRITE_BYTE:
    case REG_WRITE_WORD:
        return servo.registerWrite(p[1], std::vector<uint8_t>(p.begin() + 2, p.end()), now);
    case GOTO_POSITION:
        // Goal position and moving speed are neighbours: one four-byte write.
        return servo.write(kGoalPosition, std::vector<uint8_t>(p.begin() + 1, p.end()), now);
    default:   // WRITE_POSITION
        return servo.registerWrite(kGoalPosition, std::vector<uint8_t>(p.begin() + 1, p.end()), now);
    }
}

// Sync writes get no status back from the servos, so there is nothing to report.
void Gateway::syncWrite(const Request& request, double now, Reply& reply)
{
    const std::vector<uint8_t>& p = request.payload;
    size_t width = request.instruction == SYNC_WRITE_WORD ? 2 : 1;
    int address = p[0];
    reply.meaning += " " + registerLabel(address) + ":";
    const char* separator = " ";
    // Each entry is an id and width data bytes, and the test asks for all of them. With width 2
    // and seven payload bytes, entries start at 1 and 4; with six, the second is incomplete and is
    // left out.
    for (size_t at = 1; at + width < p.size(); at += width + 1) {
        std::vector<uint8_t> bytes(p.begin() + at + 1, p.begin() + at + 1 + width);
        char text[48];
        int value = width == 2 ? word(bytes, 0) : bytes[0];
        std::snprintf(text, sizeof text, "%sservo %d = %d", separator, p[at], value);
        reply.meaning += text;
        separator = ", ";
        // The trace has named the entry by now, whether or not its servo is there. The status that
        // write returns is dropped.
        if (Servo* servo = find(request.port, p[at]))
            servo->write(address, bytes, now);
    }
}

void Gateway::action(const Request& request, double now, Reply&)
{
    // ACTION names no servo and so doesn't go through find; the port and the absent servos have to
    // be checked here.
    if (request.port != kServoPort)
        return;
    for (Servo& servo : servos_)
        if (!absent_.count(servo.id()))
            servo.action(now);
}

}  // namespace sim
