// Command line of gateway-sim.
#ifndef GATEWAY_SIM_OPTIONS_H
#define GATEWAY_SIM_OPTIONS_H

#include <map>
#include <set>
#include <string>

namespace sim {

struct Options {
    std::string link;          // symbolic link to the slave side, if any
    bool trace = false;
    // Faults on demand.
    bool silent = false;
    int delayMs = 0;
    std::set<int> absent;
    std::map<int, int> errorFlags;  // servo id -> flags ORed into its status byte
    bool badChecksum = false;
    bool junk = false;
    bool split = false;
    long hangupAfter = 0;      // 0: never
    bool pace = false;
    // Faults of the line itself.
    int splitPauseMs = 0;      // pause halfway through each reply; 0: none
    long stallAfter = 0;       // stop taking the client's output after N; 0: never
    long hangupInReply = 0;    // hang up halfway through reply N; 0: never
    // A fault picked at random for each request, from this seed; -1: off.
    long chaosSeed = -1;
};

// Fills options from the command line. Returns -1 to go on running, or the
// status to exit with at once (after --help, or a bad option).
int parseOptions(int argc, char** argv, Options& options);

}  // namespace sim

#endif
