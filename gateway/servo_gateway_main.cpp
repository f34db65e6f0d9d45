// servo-gateway: the gateway in software, relaying to real servos on a
// protocol 1.0 bus behind a USB adapter.
#include "BusLine.h"
#include "BusScan.h"
#include "FrontEnd.h"
#include "GatewayCore.h"
#include "GatewayOptions.h"
#include "StopSignals.h"
#include "SerialBus.h"
#include "Trace.h"

#include <cstdio>
#include <string>

namespace {

// Above this, every exchange waits for the adapter's timer.
constexpr double kSlowLatency = 0.004;

}  // namespace

int main(int argc, char** argv)
{
    gateway::FrontOptions front;
    gateway::BusOptions options;
    // A negative status means carry on; zero or more is the exit status, returned before the
    // handlers are installed or the line is opened.
    int status = gateway::parseGatewayOptions(argc, argv, front, options);
    if (status >= 0)
        return status;
    gateway::installStopHandlers();
    gateway::BusLine line;
    line.waitForReturn(!options.exitOnLoss && !options.scan);
    std::string error;
    if (!line.open(options.device, options.baud, error)) {
        std::fprintf(stderr, "servo-gateway: %s\n", error.c_str());
        return 1;
    }
    // Latency is in seconds, hence the factor 1000: 0.016 warns and prints as 16 ms, while exactly
    // 0.004 gives no warning.
    if (line.latency() > kSlowLatency)
        std::fprintf(stderr, "servo-gateway: the adapter's latency timer is %.0f ms, which every "
                     "exchange waits for; set it to 1 ms (see the README)\n",
                     line.latency() * 1000);
    gateway::Trace trace(front.trace);
    char what[160];
    std::snprintf(what, sizeof what, "bus %s at %ld baud%s, adapter latency %.0f ms (%s)",
                  line.path().c_str(), line.baud(), options.echo ? " with echo" : "",
                  line.latency() * 1000, line.latencySource().c_str());
    trace.line("--", "", what);
    gateway::SerialBus bus(line, trace, options.echo);
    // Done ahead of the branch, so both the scan and the core get a bus that has been through it.
    bus.learnEcho();
    if (options.scan)
        return gateway::scanBus(line, bus, options, trace);
    // Built on bus, which is built on line and trace; as locals they are destroyed in reverse
    // order, so none outlives what it was built from.
    gateway::Core core(bus);
    return gateway::serveOnPty("servo-gateway", front, core, trace);
}
