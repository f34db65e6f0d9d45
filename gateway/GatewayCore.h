// The gateway core: takes one parsed request, runs it on the servo bus behind
// port 1 as the instruction table says, and builds the reply's data.
#ifndef SERVO_GATEWAY_GATEWAYCORE_H
#define SERVO_GATEWAY_GATEWAYCORE_H

#include "Bus.h"
#include "RequestFrame.h"

#include <string>
#include <vector>

namespace gateway {

struct Reply {
    std::vector<uint8_t> data;   // status byte first; empty for the no-data replies
    std::string outcome;         // the reply, in words, for the trace
};

class Core {
public:
    explicit Core(Bus& bus);

    // The request, in words, for the trace.
    static std::string describe(const Request& request);

    Reply handle(const Request& request);

    Bus& bus() { return bus_; }

private:
    int pointToPoint(const Request& request, std::vector<uint8_t>& values);
    void syncWrite(const Request& request);

    Bus& bus_;
};

}  // namespace gateway

#endif
