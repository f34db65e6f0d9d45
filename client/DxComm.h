// Client of the gateway's framed ASCII-hex protocol: one operation per
// gateway instruction, over a DevComm channel that it does not own.
#ifndef SERVO_CLIENT_DXCOMM_H
#define SERVO_CLIENT_DXCOMM_H

#include "DevCommUsb.h"
#include "Instructions.h"
#include "StatusFlags.h"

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
    // What became of the last exchange, for a caller that must know more
    // than the operation's result (REPLY before the first; a call refused
    // before sending leaves it as it was).
    Exchange lastExchange;
    DevComm* channel;
};

#endif
