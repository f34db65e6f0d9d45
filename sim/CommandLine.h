// What the command lines of gateway-sim, servo-gateway and servo-bus-sim
// share: numbers read whole, the servos a simulator has, and the words for
// a command line that is wrong.
#ifndef GATEWAY_SIM_COMMANDLINE_H
#define GATEWAY_SIM_COMMANDLINE_H

namespace sim {

// A decimal number, the whole text, from low to high; false otherwise.
bool parseNumber(const char* text, long low, long high, long& out);

// True when id is one of the simulated servos; otherwise says so, as
// "PROGRAM: --OPTION ID: no such servo; ...", and returns false.
bool isSimulatedServo(const char* program, const char* option, long id);

// The end of a command line: 2 after a line that names what is wrong (an
// unknown option, or arguments left over), -1 when nothing is.
int unknownOption(const char* program);
int leftOver(const char* program, int argc, char** argv, int next);

}  // namespace sim

#endif
