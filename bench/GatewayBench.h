// servo-gateway on a paced protocol 1.0 bus (servo-bus-sim --pace at 1 Mbps,
// the factory return delay of 500 us): a telemetry refresh against the bus
// time of its packets plus the return delays, and one exchange's added
// latency against the same exchange on gateway-sim.
#ifndef SERVO_BENCH_GATEWAYBENCH_H
#define SERVO_BENCH_GATEWAYBENCH_H

#include <functional>
#include <vector>

struct GatewayFigures {
    bool ok = false;
    int refreshes = 0;
    double refreshMs = 0;        // median
    double busLimitMs = 0;       // the refresh's packets and return delays on the bus
    int exchanges = 0;
    double exchangeBusUs = 0;    // one READ_WORD's packets and return delay
    std::vector<double> addedUs;   // each exchange through servo-gateway less its bus time
    std::vector<double> simUs;     // each exchange on gateway-sim
};

// refresh: runs one telemetry refresh on the given line.
GatewayFigures measureGateway(int refreshes, int exchanges,
                              const std::function<void(const char*)>& refresh);

#endif
