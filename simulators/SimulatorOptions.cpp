#include "SimulatorOptions.h"

#include "SimulatedBus.h"

#include <algorithm>
#include <cstdio>

namespace sim {

bool isSimulatedServo(const char* program, const char* option, long id)
{
    const std::vector<int>& ids = SimulatedBus::servoIds();
    if (std::find(ids.begin(), ids.end(), id) != ids.end())
        return true;
    std::fprintf(stderr, "%s: --%s %ld: no such servo; the simulated servos are %d and %d\n",
                 program, option, id, ids[0], ids[1]);
    return false;
}

}  // namespace sim
