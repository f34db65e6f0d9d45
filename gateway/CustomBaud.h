// Bus rates that termios has no constant for (200000, 250000 and 400000 are
// common servo rates), set through the kernel's termios2.
#ifndef SERVO_GATEWAY_CUSTOMBAUD_H
#define SERVO_GATEWAY_CUSTOMBAUD_H

namespace gateway {

// Sets both directions of fd to baud; returns false with errno set on failure.
bool setCustomBaud(int fd, long baud);
// The output rate the driver now reports, or -1 with errno set.
long customBaud(int fd);

}  // namespace gateway

#endif
