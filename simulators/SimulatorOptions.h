// What the simulators' command lines share: the servos they have.
#ifndef SERVO_SIMULATORS_SIMULATOROPTIONS_H
#define SERVO_SIMULATORS_SIMULATOROPTIONS_H

namespace sim {

// True when id is one of the simulated servos; otherwise says so, as
// "PROGRAM: --OPTION ID: no such servo; ...", and returns false.
bool isSimulatedServo(const char* program, const char* option, long id);

}  // namespace sim

#endif
