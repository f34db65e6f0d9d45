// The simulated servos as a protocol 1.0 bus sees them: an instruction packet
// goes in, and each addressed servo that hears it sends its status packet:
// PING always, READ from Status Return Level 1 on, everything else at level
// 2 (register 16), never for the broadcast id. A servo hears only what is
// sent at its own rate (register 4), and waits its return delay (register
// 5, 2 us a unit) before it answers. Servos that share an id all answer.
#ifndef SERVO_SIMULATORS_BUSDEVICE_H
#define SERVO_SIMULATORS_BUSDEVICE_H

#include "Gateway.h"
#include "SimulatedBus.h"

#include <string>
#include <vector>

namespace sim {

struct ServoStatus {
    std::vector<uint8_t> packet;
    double returnDelay = 0;   // seconds after the instruction before it starts
};

struct BusAnswer {
    // One per servo that answers, in the order they were set up; several go
    // out on the wire at once.
    std::vector<ServoStatus> statuses;
    std::string meaning;   // the instruction, in words, for the trace
    std::string outcome;   // the answer, in words, for the trace
    bool replies() const { return !statuses.empty(); }
};

class BusDevice {
public:
    explicit BusDevice(SimulatedBus& bus);

    // intact: whether the packet's checksum held; a servo answers a broken
    // one with its checksum error bit and does nothing else. lineRate: the
    // rate the packet was sent at, in bits per second.
    BusAnswer answer(const p1::Packet& instruction, bool intact, double lineRate);

private:
    int run(SimulatedServo& servo, const p1::Packet& instruction, std::vector<uint8_t>& params);
    void broadcast(const std::vector<SimulatedServo*>& heard, const p1::Packet& instruction);

    SimulatedBus& bus_;
};

}  // namespace sim

#endif
