// gateway-sim: the servo gateway and two AX-12 servos, on a pseudo-terminal.
#include "FrontEnd.h"
#include "Gateway.h"
#include "Line.h"
#include "Options.h"
#include "SimulatedBus.h"
#include "Trace.h"

// A parse status of 0 or more is the exit code; below 0 the program goes on. Locals are destroyed
// in reverse order, so the gateway goes before the bus it was built on.
int main(int argc, char** argv)
{
    sim::Options options;
    int status = sim::parseOptions(argc, argv, options);
    if (status >= 0)
        return status;
    sim::installStopHandlers();
    sim::Trace trace(options.trace);
    sim::SimulatedBus bus(options.absent, sim::monotonicNow);
    bus.raiseErrorFlags(options.errorFlags);
    sim::Gateway gateway(bus);
    return sim::serveOnPty("gateway-sim", options, gateway, trace);
}
