// The gateway's instructions: the protocol 1.0 servo commands with their
// data width fixed, and three position instructions of the gateway's own.
#ifndef SERVO_PROTOCOL_INSTRUCTIONS_H
#define SERVO_PROTOCOL_INSTRUCTIONS_H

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

// The instruction's name as messages and traces spell it.
inline const char* instructionName(int code) {
    switch (code) {
    case RESET: return "RESET";
    case PING: return "PING";
    case ACTION: return "ACTION";
    case READ_BYTE: return "READ_BYTE";
    case WRITE_BYTE: return "WRITE_BYTE";
    case READ_WORD: return "READ_WORD";
    case WRITE_WORD: return "WRITE_WORD";
    case SYNC_WRITE_BYTE: return "SYNC_WRITE_BYTE";
    case SYNC_WRITE_WORD: return "SYNC_WRITE_WORD";
    case REG_WRITE_BYTE: return "REG_WRITE_BYTE";
    case REG_WRITE_WORD: return "REG_WRITE_WORD";
    case GOTO_POSITION: return "GOTO_POSITION";
    case WRITE_POSITION: return "WRITE_POSITION";
    case READ_POSITION: return "READ_POSITION";
    default: return "UNKNOWN";
    }
}

#endif
