// gateway-sim: the servo gateway and two AX-12 servos, on a pseudo-terminal,
// with faults on demand.
#include "Delivery.h"
#include "FaultInjection.h"
#include "FrontEnd.h"
#include "GatewayCore.h"
#include "GatewaySimOptions.h"
#include "Line.h"
#include "RequestLoop.h"
#include "SimulatedBus.h"
#include "Trace.h"

int main(int argc, char** argv)
{
    sim::GatewaySimOptions options;
    int status = sim::parseGatewaySimOptions(argc, argv, options);
    if (status >= 0)
        return status;
    sim::installStopHandlers();
    sim::Trace trace(options.front.trace);
    sim::SimulatedBus bus(options.faults.absent, sim::monotonicNow);
    bus.raiseErrorFlags(options.faults.errorFlags);
    sim::Gateway gateway(bus);
    sim::Pty pty;
    if (!sim::announcePty("gateway-sim", options.front.link, pty))
        return 1;
    sim::DirectDelivery direct(pty);
    sim::FaultInjection faults(options.faults, direct, pty, trace);
    sim::RequestLoop loop(pty, gateway, trace, faults);
    status = loop.run();
    sim::retirePty(options.front.link, pty);
    return status;
}
