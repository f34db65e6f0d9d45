// The simulated bus: two AX-12 servos, ids 1 and 2, answering at once.
#ifndef SERVO_SIMULATORS_SIMULATEDBUS_H
#define SERVO_SIMULATORS_SIMULATEDBUS_H

#include "Gateway.h"
#include "SimulatedServo.h"

#include <map>
#include <set>
#include <vector>

namespace sim {

// Seconds on some monotonic clock; the servos' motion is worked out from it.
using Clock = double (*)();

class SimulatedBus : public gateway::Bus {
public:
    // The ids the bus carries servos for.
    static const std::vector<int>& servoIds();

    // absentIds: servos that are there but never answer.
    SimulatedBus(std::set<int> absentIds, Clock clock);

    // Error flags a servo raises in every status it returns, on top of its
    // own, as a servo in alarm does (--error-flags); id -> flags.
    void raiseErrorFlags(std::map<int, int> flags) { errorFlags_ = std::move(flags); }

    int ping(int id) override;
    int read(int id, int address, int count, std::vector<uint8_t>& out) override;
    int write(int id, int address, const std::vector<uint8_t>& data) override;
    int regWrite(int id, int address, const std::vector<uint8_t>& data) override;
    int reset(int id) override;
    void action() override;
    void syncWrite(int address, int width, const std::vector<gateway::SyncEntry>& entries) override;

    // The servo that answers to id, or nullptr.
    SimulatedServo* servo(int id);
    // Every servo that answers.
    std::vector<SimulatedServo*> present();
    double now() const { return clock_(); }

private:
    int status(int id, int own) const;

    std::vector<SimulatedServo> servos_;
    std::map<int, int> errorFlags_;
    std::set<int> absent_;
    Clock clock_;
};

}  // namespace sim

#endif
