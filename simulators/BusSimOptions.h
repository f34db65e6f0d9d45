// Command line of servo-bus-sim.
#ifndef SERVO_SIMULATORS_BUSSIMOPTIONS_H
#define SERVO_SIMULATORS_BUSSIMOPTIONS_H

#include "Gateway.h"
#include "SimulatedServo.h"

#include <set>
#include <vector>

namespace sim {

struct BusSimOptions {
    gateway::FrontOptions front;
    // The rate the terminal starts at, and that of every servo that --servo
    // gives none.
    long baud = 1000000;
    // In the order given; the two AX-12s at ids 1 and 2 when none are.
    std::vector<ServoSetup> servos;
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
