// Client of the gateway's framed ASCII-hex protocol: one operation per
// gateway instruction, over a DevComm channel that it does not own.
#ifndef SERVO_PANEL_DXCOMM_H
#define SERVO_PANEL_DXCOMM_H

#include "DevCommUsb.h"

// Gateway instruction codes.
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

// Bit 7 of a reply's status byte: the gateway heard nothing from the servo.
constexpr unsigned DEVICE_TIMEOUT_BIT = 0x80;

// The servo's own error flags in a status byte, highest bit first, by their
// protocol names. Standard error and the window word them from this table.
struct StatusFlag {
    unsigned mask;
    const char* name;
};
inline constexpr StatusFlag statusFlags[] = {
    {0x40, "Instruction"}, {0x20, "Overload"},    {0x10, "Checksum"},      {0x08, "Range"},
    {0x04, "Overheating"}, {0x02, "Angle limit"}, {0x01, "Input voltage"},
};

enum ErrType { GATEWAY_TIMEOUT = 0 };

class DxComm {
public:
    explicit DxComm(DevComm* channel);

    void printError(ErrType err);
    bool timedOut(char status);
    bool hasError(char status);
    int getDataFromRxPacket();

    void dxl_reset(int port, int id);
    bool dxl_ping(int port, int id);
    void dxl_action(int port);
    int dxl_read_byte(int port, int id, int address);
    void dxl_write_byte(int port, int id, int address, int newValue);
    int dxl_read_word(int port, int id, int address);
    void dxl_write_word(int port, int id, int address, int newValue);
    void dxl_syncWrite_byte(int port, int servoCount, int address,
                            const int* idList, const int* valueList);
    void dxl_syncWrite_word(int port, int servoCount, int address,
                            const int* idList, const int* valueList);
    void dxl_regWrite_byte(int port, int id, int address, int newValue);
    void dxl_regWrite_word(int port, int id, int address, int newValue);
    void gotoPosition(int port, int id, int word1, int word2);
    void writePosition(int port, int id, int word1, int word2);
    int readPosition(int port, int id);

    char txBuffer[512];
    char rxBuffer[256];
    unsigned char rxData[8];
    DevComm* channel;
};

#endif
