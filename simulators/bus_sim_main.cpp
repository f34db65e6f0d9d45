// servo-bus-sim: simulated servos (two AX-12s unless told otherwise) on a
// protocol 1.0 bus, on a pseudo-terminal.
#include "BusDevice.h"
#include "BusServer.h"
#include "BusSimOptions.h"
#include "Gateway.h"
#include "HandInput.h"
#include "Terminal.h"
#include "SimulatedBus.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The terminal is at the bus's rate before its path is out, so a client that
// sets none (socat, say) talks to the servos at it.
bool openAtRate(gateway::Pty& pty, long baud)
{
    std::string error;
    if (!pty.open(error)) {
        std::fprintf(stderr, "servo-bus-sim: cannot create the terminal: %s\n", error.c_str());
        return false;
    }
    if (!term::setRate(pty.master(), baud)) {
        std::fprintf(stderr, "servo-bus-sim: cannot set the terminal to %ld baud: %s\n", baud,
                     std::strerror(errno));
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    sim::BusSimOptions options;
    int status = sim::parseBusSimOptions(argc, argv, options);
    if (status >= 0)
        return status;
    gateway::installStopHandlers();
    gateway::Trace trace(options.front.trace);
    sim::SimulatedBus bus(options.servos, options.absent, term::now);
    sim::BusDevice device(bus);
    gateway::Pty pty;
    if (!openAtRate(pty, options.baud) ||
        !gateway::announcePty("servo-bus-sim", options.front.link, pty))
        return 1;
    sim::HandInput hands("servo-bus-sim", bus, trace);
    sim::BusServer server(options, pty, device, trace, hands);
    status = server.run();
    gateway::retirePty(options.front.link, pty);
    return status;
}
