// The gateway's instructions, one table: what each request carries, what its
// reply carries, and which servo-bus operation it is. The request parser, the
// gateway core and the programs' --help texts all read this table.
#ifndef SERVO_GATEWAY_INSTRUCTIONTABLE_H
#define SERVO_GATEWAY_INSTRUCTIONTABLE_H

#include <string>

namespace gateway {

// The bus operations, named after the protocol 1.0 instructions they become.
enum class BusOp { Ping, Read, Write, RegWrite, Action, Reset, SyncWrite };

struct Instruction {
    int code;             // the gateway's instruction code
    const char* payload;  // the request payload, in words
    int payloadLength;    // bytes; -1 for the sync writes (address, then entries)
    const char* reply;    // the reply data, in words
    int replyLength;      // data bytes of the reply, status byte included
    BusOp op;
    int address;          // the register it works on; -1: the payload's second byte
    int width;            // data bytes read or written; 0: none
    const char* note;     // what a servo does with it, for the help texts
};

// The row of a gateway instruction code, or nullptr for an unknown one.
const Instruction* findInstruction(int code);

// Whether a payload of n bytes fits the instruction.
bool payloadFits(const Instruction& instruction, size_t n);

// The protocol 1.0 instruction code and name of a bus operation.
int busInstructionCode(BusOp op);
const char* busInstructionName(BusOp op);

// One line per instruction for --help: code, name, payload -> reply, and
// the protocol 1.0 packet it is relayed as.
std::string instructionHelp();

}  // namespace gateway

#endif
