#include "GatewayBench.h"

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "ControlTable.h"
#include "DevCommUsb.h"
#include "DxComm.h"
#include "SimProcess.h"
#include "Stats.h"

namespace {

constexpr double kByteMicros = 10.0;           // ten bits at 1 Mbps
constexpr double kReturnDelayMicros = 500.0;   // register 5 at its factory 250
// Instruction and status packet bytes: PING, READ of a word, READ of a byte.
constexpr int kPingBytes = 6 + 6, kReadWordBytes = 8 + 8, kReadByteBytes = 8 + 7;

double transaction(int bytes)
{
    return bytes * kByteMicros + kReturnDelayMicros;
}

// The panel's telemetry refresh: two pings, then per servo two words and two bytes.
double refreshBusMicros()
{
    return 2 * transaction(kPingBytes) + 4 * transaction(kReadWordBytes) +
           4 * transaction(kReadByteBytes);
}

// Blocks of the two alternate, so drift on the machine hits them alike.
void exchanges(const char* gatewayLine, const char* simLine, int count, GatewayFigures& f)
{
    DevCommUsb gateway(gatewayLine), sim(simLine);
    DxComm viaGateway(&gateway), viaSim(&sim);
    for (int done = 0; done < count; done += 100) {
        for (int i = 0; i < 100; ++i) {
            double start = nowMicros();
            viaGateway.dxl_read_word(1, 1, ax::PRESENT_POSITION);
            f.addedUs.push_back(nowMicros() - start - f.exchangeBusUs);
        }
        for (int i = 0; i < 100; ++i) {
            double start = nowMicros();
            viaSim.dxl_read_word(1, 1, ax::PRESENT_POSITION);
            f.simUs.push_back(nowMicros() - start);
        }
    }
}

}  // namespace

GatewayFigures measureGateway(int refreshes, int count,
                              const std::function<void(const char*)>& refresh)
{
    GatewayFigures f;
    SimProcess bus(BUS_SIM_PATH, {"--pace", "--baud", "1000000"});
    SimProcess gateway(SERVO_GATEWAY_PATH, {"--bus", bus.path(), "--baud", "1000000"});
    SimProcess sim(GATEWAY_SIM_PATH, {});
    if (bus.path().empty() || gateway.path().empty() || sim.path().empty()) {
        std::fprintf(stderr, "servo-bench: servo-bus-sim, servo-gateway or gateway-sim did not start\n");
        return f;
    }
    // The first one pays for cold caches in three processes.
    refresh(gateway.path().c_str());
    std::vector<double> times;
    for (int i = 0; i < refreshes; ++i) {
        double start = nowMicros();
        refresh(gateway.path().c_str());
        times.push_back(nowMicros() - start);
    }
    f.refreshes = refreshes;
    f.refreshMs = median(times) / 1000;
    f.busLimitMs = refreshBusMicros() / 1000;
    f.exchangeBusUs = transaction(kReadWordBytes);
    exchanges(gateway.path().c_str(), sim.path().c_str(), count, f);
    f.exchanges = static_cast<int>(f.addedUs.size());
    f.ok = true;
    return f;
}
