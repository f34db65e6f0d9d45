// What the traces call a register and a bus packet.
#ifndef SERVO_GATEWAY_TRACEWORDS_H
#define SERVO_GATEWAY_TRACEWORDS_H

#include "Protocol1.h"

#include <string>

namespace gateway {

// The register that holds address, by its name: "Present Position";
// "Reserved" for a byte of the table that no register has, "beyond the
// table" past its end.
std::string registerName(int address);

// The instruction packet in words: "READ servo 1 addr 36 (Present Position), 2 bytes".
std::string describeInstruction(const p1::Packet& instruction);

}  // namespace gateway

#endif
