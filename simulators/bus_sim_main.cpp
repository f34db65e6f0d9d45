// servo-bus-sim: two AX-12 servos on a protocol 1.0 bus, on a pseudo-terminal.
#include "BusDevice.h"
#include "BusServer.h"
#include "BusSimOptions.h"
#include "Gateway.h"
#include "SimulatedBus.h"

int main(int argc, char** argv)
{
    sim::BusSimOptions options;
    int status = sim::parseBusSimOptions(argc, argv, options);
    if (status >= 0)
        return status;
    gateway::installStopHandlers();
    gateway::Trace trace(options.front.trace);
    sim::SimulatedBus bus(options.absent, gateway::monotonicNow);
    sim::BusDevice device(bus);
    gateway::Pty pty;
    if (!gateway::announcePty("servo-bus-sim", options.front.link, pty))
        return 1;
    sim::BusServer server(options, pty, device, trace);
    status = server.run();
    gateway::retirePty(options.front.link, pty);
    return status;
}
