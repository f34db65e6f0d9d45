// The terminal line between the panel and its gateway.
#ifndef SERVO_PROTOCOL_DEVICEPATH_H
#define SERVO_PROTOCOL_DEVICEPATH_H

inline constexpr char gatewayDevicePath[] = "/dev/ttyUSB0";

#endif
