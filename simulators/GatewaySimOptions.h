// Command line of gateway-sim: the front end's options, the servos and the
// faults.
#ifndef SERVO_SIMULATORS_GATEWAYSIMOPTIONS_H
#define SERVO_SIMULATORS_GATEWAYSIMOPTIONS_H

#include "FaultInjection.h"
#include "Gateway.h"
#include "SimulatedServo.h"

#include <vector>

namespace sim {

struct GatewaySimOptions {
    gateway::FrontOptions front;
    // In the order given; the two AX-12s at ids 1 and 2 when none are.
    std::vector<ServoSetup> servos;
    FaultOptions faults;
};

// Fills options from the command line. Returns -1 to go on running, or the
// status to exit with at once (after --help, or a bad option).
int parseGatewaySimOptions(int argc, char** argv, GatewaySimOptions& options);

}  // namespace sim

#endif
