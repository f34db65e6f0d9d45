// Command line of servo-gateway.
#ifndef SERVO_GATEWAY_GATEWAYOPTIONS_H
#define SERVO_GATEWAY_GATEWAYOPTIONS_H

#include "FrontEnd.h"

#include <string>

namespace gateway {

struct BusOptions {
    std::string device;     // the bus adapter's serial line
    long baud = 1000000;    // the AX-12's factory rate
    bool baudGiven = false; // a scan without it tries every common rate
    bool echo = false;
    bool scan = false;
    bool exitOnLoss = false;   // end when the bus line goes away, not wait for it
};

// Fills the front end's options (link, trace) and the bus's. Returns -1 to go
// on running, or the status to exit with at once (after --help, or a bad
// option).
int parseGatewayOptions(int argc, char** argv, FrontOptions& front, BusOptions& bus);

}  // namespace gateway

#endif
