// gateway-sim: the servo gateway and its servos (two AX-12s unless told
// otherwise), on a pseudo-terminal, with faults on demand.
#include "FaultInjection.h"
#include "Gateway.h"
#include "GatewaySimOptions.h"
#include "HandInput.h"
#include "SimulatedBus.h"

// Stacks the simulated bus, gateway core and fault layer on one pseudo-terminal, runs the request
// loop over them, and exits with the loop's status.
int main(int argc, char** argv)
{
    sim::GatewaySimOptions options;
    int status = sim::parseGatewaySimOptions(argc, argv, options);
    // Only a negative status carries on; zero or more becomes the exit code before any terminal is
    // opened.
    if (status >= 0)
        return status;
    gateway::installStopHandlers();
    gateway::Trace trace(options.front.trace);
    sim::SimulatedBus bus(options.servos, options.faults.absent, term::now);
    bus.raiseErrorFlags(options.faults.errorFlags);
    gateway::Core core(bus);
    gateway::Pty pty;
    if (!gateway::announcePty("gateway-sim", options.front.link, pty))
        return 1;
    gateway::DirectDelivery direct(pty);
    // The loop gets this layer, not direct, which it reaches only through here.
    sim::FaultInjection faults(options.faults, direct, pty, trace);
    gateway::RequestLoop loop(pty, core, trace, faults);
    // Works on the same bus as the core.
    sim::HandInput hands("gateway-sim", bus, trace);
    loop.alsoServe(hands);
    status = loop.run();
    gateway::retirePty(options.front.link, pty);
    return status;
}
