// Command line of gateway-sim: the front end's options and the faults.
#ifndef SERVO_SIMULATORS_GATEWAYSIMOPTIONS_H
#define SERVO_SIMULATORS_GATEWAYSIMOPTIONS_H

#include "FaultInjection.h"
#include "Gateway.h"

namespace sim {

struct GatewaySimOptions {
    gateway::FrontOptions front;
    FaultOptions faults;
};

// Fills options from the command line. Returns -1 to go on running, or the
// status to exit with at once (after --help, or a bad option).
int parseGatewaySimOptions(int argc, char** argv, GatewaySimOptions& options);

}  // namespace sim

#endif
