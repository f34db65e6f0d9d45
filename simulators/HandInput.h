// A simulator's standard input: lines "hand ID POSITION" that turn a
// servo's horn as a hand would, for a pose taught by hand. Only a servo
// whose torque is off gives way; anything else is said in one line on
// standard error, and nothing changes.
#ifndef SERVO_SIMULATORS_HANDINPUT_H
#define SERVO_SIMULATORS_HANDINPUT_H

#include "Gateway.h"
#include "SimulatedBus.h"

#include <string>

namespace sim {

class HandInput : public gateway::SideInput {
public:
    // program: the name its lines begin with; fd: where the lines come from.
    HandInput(const char* program, SimulatedBus& bus, const gateway::Trace& trace, int fd = 0);

    int fd() const override { return fd_; }
    // Takes what is there; each whole line is handled, and a last one
    // without its newline once the input ends.
    void readable() override;

    // One line, without its newline: "" when it moved a servo or said
    // nothing to do (a blank line), else the line said about it.
    std::string handle(const std::string& line);

private:
    static constexpr size_t kLongest = 200;

    const char* program_;
    SimulatedBus& bus_;
    const gateway::Trace& trace_;
    int fd_;
    std::string pending_;
    bool skipping_ = false;  // the rest of a line too long to take
};

}  // namespace sim

#endif
