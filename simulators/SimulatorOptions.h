// What the simulators' command lines share: the servos they have.
#ifndef SERVO_SIMULATORS_SIMULATOROPTIONS_H
#define SERVO_SIMULATORS_SIMULATOROPTIONS_H

#include "SimulatedServo.h"

#include <vector>

namespace sim {

// --servo ID[:MODEL][@BAUD]: an id from 0 to 253; a model number from 0 to
// 65535 or a model's name as the panel knows it (AX-18, mx-28: any case);
// a rate that register 4 can be set to within the servo's tolerance. What is
// not given stays as in setup. False after one line that says what is wrong.
bool parseServo(const char* program, const char* text, ServoSetup& setup);

// True when id is that of one of the servos; otherwise says so, as
// "PROGRAM: --OPTION ID: no such servo; the simulated servos are 1 and 2",
// and returns false.
bool isSimulatedServo(const char* program, const char* option, long id,
                      const std::vector<ServoSetup>& servos);

}  // namespace sim

#endif
