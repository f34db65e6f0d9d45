// The simulated servos as others use them: the servo model, the bus they
// share (the gateway's Bus), and the bus device that answers protocol 1.0
// instruction packets for them.
#ifndef SERVO_SIMULATORS_SIMULATORS_H
#define SERVO_SIMULATORS_SIMULATORS_H

#include "BusDevice.h"
#include "SimulatedBus.h"
#include "SimulatedServo.h"

#endif
