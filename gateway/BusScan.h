// servo-gateway --scan: every id from 0 to 253 pinged once, at the rate
// given or at each common servo rate in turn, and every servo that answers
// listed with its model and firmware.
#ifndef SERVO_GATEWAY_BUSSCAN_H
#define SERVO_GATEWAY_BUSSCAN_H

#include "BusLine.h"
#include "GatewayOptions.h"
#include "SerialBus.h"
#include "Trace.h"

#include <vector>

namespace gateway {

// What a scan without --baud tries, in this order: the factory rate first,
// then what the servos' Baud Rate register gives the usual rates.
const std::vector<long>& scanRates();

// Lists the servos on standard output and returns the exit status: 0 when
// one answered, 1 when none did or the line went away. line is open at
// options.baud and bus on it, with the line's echo learnt.
int scanBus(BusLine& line, SerialBus& bus, const BusOptions& options, const Trace& trace);

}  // namespace gateway

#endif
