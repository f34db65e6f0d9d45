// What the command lines of gateway-sim, servo-gateway and servo-bus-sim
// share: numbers read whole, and the words for a command line that is wrong.
#ifndef SERVO_GATEWAY_COMMANDLINE_H
#define SERVO_GATEWAY_COMMANDLINE_H

namespace gateway {

// A decimal number, the whole text, from low to high; false otherwise.
bool parseNumber(const char* text, long low, long high, long& out);

// The end of a command line: 2 after a line that names what is wrong (an
// unknown option, or arguments left over), -1 when nothing is.
int unknownOption(const char* program);
int leftOver(const char* program, int argc, char** argv, int next);

}  // namespace gateway

#endif
