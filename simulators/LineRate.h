// The rate of a simulator's terminal, which a client sets as it would a
// serial adapter's: read and set on the master side, which on Linux carries
// the slave's settings.
#ifndef SERVO_SIMULATORS_LINERATE_H
#define SERVO_SIMULATORS_LINERATE_H

namespace sim {

// The output rate the terminal is set to, in bits per second, or -1 with
// errno set.
long lineRate(int fd);
// Sets both directions to baud, by the termios constant where there is one
// (so a client reads B1000000 back, not a number); false with errno set.
bool setLineRate(int fd, long baud);

}  // namespace sim

#endif
