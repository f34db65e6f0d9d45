// Gateway client: request frames and one operation per gateway instruction.
#include "DxComm.h"

#include "GatewayFrame.h"
#include "ReplyDecoder.h"

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <initializer_list>

namespace {

const InstructionShape& shapeOf(Instruction code) { return *findShape(code); }

// Servos a synchronised write can carry before its frame and NUL outgrow
// txBuffer: after the address, each servo's id and value.
int maxSyncServos(const InstructionShape& shape) {
    const int data = (static_cast<int>(sizeof(DxComm::txBuffer)) - 1 -
                      static_cast<int>(frame::encodedLength(0))) / 2;
    const int entry = shape.entry[0].width + shape.entry[1].width;
    return (data - shape.fields[0].width) / entry;
}

void refuse(DxComm& dx, Instruction code, const char* fmt, ...)
    __attribute__((format(printf, 3, 4)));

// One line per refused call, naming the instruction and the bad argument.
void refuse(DxComm& dx, Instruction code, const char* fmt, ...) {
    char why[160];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(why, sizeof why, fmt, args);
    va_end(args);
    dx.channel->observers().report(Trouble::REFUSED, -1, "DxComm: %s refused: %s",
                                   instructionName(code), why);
}

struct ByteArg {
    const char* name;
    int value;
};

// A byte field is one byte on the wire: anything wider would be cut short
// and the servo told something else, so it is refused instead.
bool bytesFit(DxComm& dx, Instruction code, std::initializer_list<ByteArg> args) {
    for (const ByteArg& arg : args) {
        if (arg.value < 0 || arg.value > 0xFF) {
            refuse(dx, code, "%s %d is not a byte (0 to 255)", arg.name, arg.value);
            return false;
        }
    }
    return true;
}

// The largest payload a frame carries: its length is one byte.
constexpr size_t maxPayload = 255;

// The request frame into txBuffer; the checksum covers code, port, N and
// the payload.
void formatFrame(DxComm& dx, Instruction code, int port, const uint8_t* payload, size_t size) {
    frame::encode(dx.txBuffer, sizeof dx.txBuffer, static_cast<uint8_t>(code),
                  static_cast<uint8_t>(port), payload, size);
}

// Runs the exchange for the request already in txBuffer. The reply limit is
// the length of the reply frame the instruction answers with. A line that
// has gone said so itself, and the timeout line would only confuse that.
bool exchange(DxComm& dx, int replyData) {
    dx.lastExchange = dx.channel->exchange(dx.txBuffer, dx.rxBuffer,
                                           static_cast<int>(frame::encodedLength(replyData)));
    if (dx.lastExchange == Exchange::REPLY) return true;
    if (dx.lastExchange != Exchange::LINE_GONE) dx.printError(GATEWAY_TIMEOUT);
    return false;
}

// The status byte of a reply from servo id: its flags in lines, as hasError
// words them, and the whole byte to the observers (a clean one too, so the
// window can clear what an earlier reply showed).
void noteStatus(DxComm& dx, int id) {
    dx.hasError(static_cast<char>(dx.rxData[0]));
    dx.channel->observers().reportStatus(id, dx.rxData[0]);
}

// The request with one value for each of the instruction's fields, which
// the callers have checked fit them.
bool sendFrame(DxComm& dx, Instruction code, int port, std::initializer_list<int> values) {
    const InstructionShape& shape = shapeOf(code);
    uint8_t payload[maxPayload];
    formatFrame(dx, code, port, payload,
                encodePayload(shape, values.begin(), values.size(), payload, sizeof payload));
    return exchange(dx, shape.replyData);
}

// A one-servo write (its first field is the id): the reply is judged for
// nothing but the servo's status byte, and a reply that does not decode is
// passed over in silence, as writes always have been.
void sendWrite(DxComm& dx, Instruction code, int port, std::initializer_list<int> values) {
    if (sendFrame(dx, code, port, values) && decodeReply(dx, true) == shapeOf(code).replyData)
        noteStatus(dx, *values.begin());
}

// The exchange and decoding shared by ping and the reads (the first field
// is the id): true when the reply carried exactly the instruction's data
// and the servo answered.
bool query(DxComm& dx, Instruction code, int port, std::initializer_list<int> values) {
    if (!sendFrame(dx, code, port, values)) return false;
    if (dx.getDataFromRxPacket() != shapeOf(code).replyData) {
        dx.channel->observers().report(
            Trouble::BAD_REPLY, -1, "DxComm: Invalid data in packet received from instruction %s",
            instructionName(code));
        return false;
    }
    noteStatus(dx, *values.begin());
    return !dx.timedOut(static_cast<char>(dx.rxData[0]));
}

int replyWord(const DxComm& dx) { return dx.rxData[1] + 256 * dx.rxData[2]; }

// ---- synchronised writes ----

bool syncArgsFit(DxComm& dx, Instruction code, int port, int count, int address, const int* ids,
                 const int* values, int maxCount) {
    if (!bytesFit(dx, code, {{"port", port}, {"address", address}})) return false;
    if (count < 0 || count > maxCount) {
        refuse(dx, code, "servoCount %d is outside 0 to %d", count, maxCount);
        return false;
    }
    if (count > 0 && (ids == nullptr || values == nullptr)) {
        refuse(dx, code, "%s is null for servoCount %d", ids == nullptr ? "idList" : "valueList",
               count);
        return false;
    }
    for (int i = 0; i < count; ++i) {
        if (ids[i] < 0 || ids[i] > 0xFF) {
            refuse(dx, code, "idList[%d] %d is not a byte (0 to 255)", i, ids[i]);
            return false;
        }
    }
    return true;
}

// Sends a sync write: the address, then each servo's id and value, cut to
// the value's width.
void sendSync(DxComm& dx, Instruction code, int port, int address, const int* ids,
              const int* values, int count) {
    const InstructionShape& shape = shapeOf(code);
    uint8_t payload[maxPayload];
    formatFrame(dx, code, port, payload,
                encodeSyncPayload(shape, address, ids, values, count, payload, sizeof payload));
    exchange(dx, shape.replyData);
}

}  // namespace

DxComm::DxComm(DevComm* channel) : lastExchange(Exchange::REPLY), channel(channel) {}

void DxComm::printError(ErrType err) {
    switch (err) {
    case GATEWAY_TIMEOUT:
        channel->observers().report(Trouble::GATEWAY_TIMEOUT, -1,
                                    "DxComm Error: Timeout on GATEWAY communication line!");
        break;
    }
}

bool DxComm::timedOut(char status) {
    return (static_cast<unsigned char>(status) & DEVICE_TIMEOUT_BIT) != 0;
}

bool DxComm::hasError(char status) {
    const unsigned bits = static_cast<unsigned char>(status);
    LineObservers& told = channel->observers();
    if (bits & DEVICE_TIMEOUT_BIT)
        told.report(Trouble::NOTE, -1, "DxComm -> Error on returned packet: Device timeout");
    for (const auto& flag : statusFlags) {
        if (bits & flag.mask)
            told.report(Trouble::NOTE, -1, "DxComm -> Error on returned packet: %s error",
                        flag.name);
    }
    return bits != 0;
}

int DxComm::getDataFromRxPacket() { return decodeReply(*this, false); }

void DxComm::dxl_reset(int port, int id) {
    if (!bytesFit(*this, RESET, {{"port", port}, {"id", id}})) return;
    sendWrite(*this, RESET, port, {id});
}

bool DxComm::dxl_ping(int port, int id) {
    if (!bytesFit(*this, PING, {{"port", port}, {"id", id}})) return false;
    return query(*this, PING, port, {id});
}

void DxComm::dxl_action(int port) {
    if (!bytesFit(*this, ACTION, {{"port", port}})) return;
    sendFrame(*this, ACTION, port, {});
}

int DxComm::dxl_read_byte(int port, int id, int address) {
    if (!bytesFit(*this, READ_BYTE, {{"port", port}, {"id", id}, {"address", address}})) return -1;
    if (!query(*this, READ_BYTE, port, {id, address})) return -1;
    return rxData[1];
}

void DxComm::dxl_write_byte(int port, int id, int address, int newValue) {
    if (!bytesFit(*this, WRITE_BYTE,
                  {{"port", port}, {"id", id}, {"address", address}, {"newValue", newValue}}))
        return;
    sendWrite(*this, WRITE_BYTE, port, {id, address, newValue});
}

int DxComm::dxl_read_word(int port, int id, int address) {
    if (!bytesFit(*this, READ_WORD, {{"port", port}, {"id", id}, {"address", address}})) return -1;
    if (!query(*this, READ_WORD, port, {id, address})) return -1;
    return replyWord(*this);
}

void DxComm::dxl_write_word(int port, int id, int address, int newValue) {
    if (!bytesFit(*this, WRITE_WORD, {{"port", port}, {"id", id}, {"address", address}})) return;
    sendWrite(*this, WRITE_WORD, port, {id, address, newValue});
}

void DxComm::dxl_syncWrite_byte(int port, int servoCount, int address, const int* idList,
                                const int* valueList) {
    if (!syncArgsFit(*this, SYNC_WRITE_BYTE, port, servoCount, address, idList, valueList,
                     maxSyncServos(shapeOf(SYNC_WRITE_BYTE))))
        return;
    sendSync(*this, SYNC_WRITE_BYTE, port, address, idList, valueList, servoCount);
}

void DxComm::dxl_syncWrite_word(int port, int servoCount, int address, const int* idList,
                                const int* valueList) {
    if (!syncArgsFit(*this, SYNC_WRITE_WORD, port, servoCount, address, idList, valueList,
                     maxSyncServos(shapeOf(SYNC_WRITE_WORD))))
        return;
    sendSync(*this, SYNC_WRITE_WORD, port, address, idList, valueList, servoCount);
}

void DxComm::dxl_regWrite_byte(int port, int id, int address, int newValue) {
    if (!bytesFit(*this, REG_WRITE_BYTE,
                  {{"port", port}, {"id", id}, {"address", address}, {"newValue", newValue}}))
        return;
    sendWrite(*this, REG_WRITE_BYTE, port, {id, address, newValue});
}

void DxComm::dxl_regWrite_word(int port, int id, int address, int newValue) {
    if (!bytesFit(*this, REG_WRITE_WORD, {{"port", port}, {"id", id}, {"address", address}})) return;
    sendWrite(*this, REG_WRITE_WORD, port, {id, address, newValue});
}

void DxComm::gotoPosition(int port, int id, int word1, int word2) {
    if (!bytesFit(*this, GOTO_POSITION, {{"port", port}, {"id", id}})) return;
    sendWrite(*this, GOTO_POSITION, port, {id, word1, word2});
}

void DxComm::writePosition(int port, int id, int word1, int word2) {
    if (!bytesFit(*this, WRITE_POSITION, {{"port", port}, {"id", id}})) return;
    sendWrite(*this, WRITE_POSITION, port, {id, word1, word2});
}

int DxComm::readPosition(int port, int id) {
    if (!bytesFit(*this, READ_POSITION, {{"port", port}, {"id", id}})) return -1;
    if (!query(*this, READ_POSITION, port, {id})) return -1;
    return replyWord(*this);
}
