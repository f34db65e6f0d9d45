// The simulated servos as a protocol 1.0 bus sees them: an instruction packet
// goes in, and the addressed servo's status packet comes out when it sends
// one: PING always, READ from Status Return Level 1 on, everything else at
// level 2 (register 16), never for the broadcast id. A servo waits its
// return delay (register 5, 2 us a unit) before it answers.
#ifndef SERVO_SIMULATORS_BUSDEVICE_H
#define SERVO_SIMULATORS_BUSDEVICE_H

#include "Gateway.h"
#include "SimulatedBus.h"

#include <string>
#include <vector>

namespace sim {

struct BusAnswer {
    bool replies = false;
    std::vector<uint8_t> packet;   // the status packet, when it replies
    double returnDelay = 0;        // seconds before the status packet starts
    std::string meaning;           // the instruction, in words, for the trace
    std::string outcome;           // the answer, in words, for the trace
};

class BusDevice {
public:
    explicit BusDevice(SimulatedBus& bus);

    // intact: whether the packet's checksum held; a servo answers a broken
    // one with its checksum error bit and does nothing else.
    BusAnswer answer(const p1::Packet& instruction, bool intact);

private:
    int run(SimulatedServo& servo, const p1::Packet& instruction, std::vector<uint8_t>& params);
    void broadcast(const p1::Packet& instruction);

    SimulatedBus& bus_;
};

}  // namespace sim

#endif
