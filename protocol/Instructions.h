// The gateway's instructions: the protocol 1.0 servo commands with their
// data width fixed, and three position instructions of the gateway's own.
// One table says, for each, what its request carries (the payload's fields
// in order, with their widths), what register it works on and how many
// bytes of it, and how long its reply's data is; the client builds its
// requests by it, and both gateways read them and size their replies by it.
#ifndef SERVO_PROTOCOL_INSTRUCTIONS_H
#define SERVO_PROTOCOL_INSTRUCTIONS_H

#include <cstddef>
#include <cstdint>

enum Instruction {
    RESET = 0x00,
    PING = 0x01,
    ACTION = 0x02,
    READ_BYTE = 0x03,
    WRITE_BYTE = 0x04,
    READ_WORD = 0x05,
    WRITE_WORD = 0x06,
    SYNC_WRITE_BYTE = 0x07,
    SYNC_WRITE_WORD = 0x08,
    REG_WRITE_BYTE = 0x09,
    REG_WRITE_WORD = 0x0A,
    GOTO_POSITION = 0x10,
    WRITE_POSITION = 0x11,
    READ_POSITION = 0x12,
};

// The port behind which the servos hang.
constexpr int GATEWAY_PORT = 1;

// One field of a request's payload, by its name in the gateway's own
// words; a field two bytes wide is a word, low byte first.
struct PayloadField {
    const char* name;
    int width;
};

struct InstructionShape {
    Instruction code;
    const char* name;         // as messages and traces spell it
    PayloadField fields[3];   // in order; a sync write's: its address alone
    int fieldCount;
    // A sync write: after its address, an entry for each servo, its id and
    // its value of `width` bytes.
    bool sync;
    PayloadField entry[2];
    int address;              // the register it works on; -1: the payload's address field
    int width;                // bytes read or written there (a sync write: each servo's); 0: none
    int replyData;            // data bytes of the reply, the status byte first; 0: none
};

extern const InstructionShape instructionShapes[];
extern const size_t instructionCount;

// The shape of an instruction code, or nullptr for an unknown one.
const InstructionShape* findShape(int code);

// The instruction's name as messages and traces spell it; "UNKNOWN" for
// another code.
const char* instructionName(int code);

// Whether a payload of n bytes fits the instruction: its fields' widths, or
// for a sync write its address and whole entries.
bool payloadFits(const InstructionShape& shape, size_t n);

// The payload of one value a field into out, each cut to its field's
// width, a word low byte first: the bytes written, or 0 when room is too
// small.
size_t encodePayload(const InstructionShape& shape, const int* values, size_t count,
                     uint8_t* out, size_t room);
// A sync write's payload: the address, then each servo's id and value.
size_t encodeSyncPayload(const InstructionShape& shape, int address, const int* ids,
                         const int* values, int count, uint8_t* out, size_t room);

#endif
