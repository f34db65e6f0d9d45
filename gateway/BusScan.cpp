#include "BusScan.h"

#include "StopSignals.h"

#include <cstdio>
#include <vector>

namespace gateway {

int scanBus(BusLine& line, SerialBus& bus, const BusOptions&, const Trace&)
{
    int found = 0;
    for (int id = 0; id <= p1::kMaxId && !stopRequested; ++id) {
        if (!bus.probe(id))
            continue;
        ++found;
        std::vector<uint8_t> table;
        bus.beginRequest();
        if (bus.read(id, 0, 3, table) & DEVICE_TIMEOUT_BIT)
            std::printf("servo %d\n", id);
        else
            std::printf("servo %d: model %d, firmware %d\n", id, table[0] | (table[1] << 8), table[2]);
        std::fflush(stdout);
    }
    if (!bus.usable())
        return 1;
    if (found == 0)
        std::fprintf(stderr, "servo-gateway: no servo answered on %s at %ld baud; try another "
                     "--baud (57600, 115200, 1000000 are common)\n", line.path().c_str(),
                     line.baud());
    return found > 0 ? 0 : 1;
}

}  // namespace gateway
