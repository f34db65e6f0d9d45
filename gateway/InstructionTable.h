// What the gateway does with each of its instructions: the servo-bus
// operation it becomes, and a note for the help texts. What a request
// carries, what register it works on and what its reply carries are the
// protocol's table (Instructions.h). The request parser, the gateway core
// and the programs' --help texts all read these.
#ifndef SERVO_GATEWAY_INSTRUCTIONTABLE_H
#define SERVO_GATEWAY_INSTRUCTIONTABLE_H

#include "Instructions.h"

#include <string>

namespace gateway {

// The bus operations, named after the protocol 1.0 instructions they become.
enum class BusOp { Ping, Read, Write, RegWrite, Action, Reset, SyncWrite };

struct Instruction {
    const InstructionShape* shape;  // its request, register and reply
    BusOp op;
    // What a servo does with it, for the help texts; %d stands for its
    // register, a second one for the register after the first's word.
    const char* note;
};

// The row of a gateway instruction code, or nullptr for an unknown one.
const Instruction* findInstruction(int code);

// The protocol 1.0 instruction code and name of a bus operation.
int busInstructionCode(BusOp op);
const char* busInstructionName(BusOp op);

// One line per instruction for --help: code, name, payload -> reply, and
// the protocol 1.0 packet it is relayed as.
std::string instructionHelp();

}  // namespace gateway

#endif
