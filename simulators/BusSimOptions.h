// Command line of servo-bus-sim.
#ifndef SERVO_SIMULATORS_BUSSIMOPTIONS_H
#define SERVO_SIMULATORS_BUSSIMOPTIONS_H

#include "Gateway.h"

#include <set>

namespace sim {

struct BusSimOptions {
    gateway::FrontOptions front;
    long baud = 1000000;     // the bus rate that --pace keeps to
    bool pace = false;
    bool echo = false;
    // Faults on demand.
    std::set<int> absent;
    bool badChecksum = false;
    bool silent = false;
};

// Fills options from the command line. Returns -1 to go on running, or the
// status to exit with at once (after --help, or a bad option).
int parseBusSimOptions(int argc, char** argv, BusSimOptions& options);

}  // namespace sim

#endif
