// The simulated bus: servos at any ids and of any model, two AX-12s at ids 1
// and 2 unless said otherwise, answering at once. Several servos may share
// an id, as on a real bus: each instruction to it reaches them all, and their
// statuses collide.
#ifndef SERVO_SIMULATORS_SIMULATEDBUS_H
#define SERVO_SIMULATORS_SIMULATEDBUS_H

#include "Gateway.h"
#include "SimulatedServo.h"

#include <functional>
#include <map>
#include <set>
#include <vector>

namespace sim {

// Some monotonic clock; the servos' motion is worked out from it.
using Clock = term::Instant (*)();

class SimulatedBus : public gateway::Bus {
public:
    // The servos a bus has when none are asked for: AX-12s at ids 1 and 2.
    static const std::vector<ServoSetup>& defaultServos();

    // absentIds: the servos starting at those ids are there but never
    // answer, whatever id they are given later.
    SimulatedBus(const std::vector<ServoSetup>& servos, const std::set<int>& absentIds, Clock clock);
    SimulatedBus(const std::set<int>& absentIds, Clock clock)
        : SimulatedBus(defaultServos(), absentIds, clock)
    {
    }

    // Error flags the servos starting at an id raise in every status they
    // return, on top of their own, as a servo in alarm does (--error-flags);
    // starting id -> flags.
    void raiseErrorFlags(const std::map<int, int>& flags);

    // What the gateway core asks. Two servos at one id answer together, and
    // the gateway hears no valid status: 0x80, and for a PING 0x90, as
    // something did answer.
    int ping(int id) override;
    int read(int id, int address, int count, std::vector<uint8_t>& out) override;
    int write(int id, int address, const std::vector<uint8_t>& data) override;
    int regWrite(int id, int address, const std::vector<uint8_t>& data) override;
    int reset(int id) override;
    void action() override;
    void syncWrite(int address, int width, const std::vector<gateway::SyncEntry>& entries) override;

    // The servos that answer to id now, in the order they were set up.
    std::vector<SimulatedServo*> answering(int id);
    // Every servo that answers at all.
    std::vector<SimulatedServo*> present();
    term::Instant now() const { return clock_(); }

private:
    struct Seat {
        SimulatedServo servo;
        bool absent;
        int raised;   // error flags ORed into every status
    };

    // The one seat that answers to id, or nullptr when none or several do.
    Seat* alone(int id);
    int toAll(int id, const std::function<int(SimulatedServo&)>& operation);

    std::vector<Seat> seats_;
    Clock clock_;
};

}  // namespace sim

#endif
