/*
 * Reads numbers and servo ids off a command line and words the complaint about a wrong one,
 * leaving the exit itself to the caller.
 */
#include "CommandLine.h"

#include "SimulatedBus.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace sim {

bool parseNumber(const char* text, long low, long high, long& out)
{
    char* end = nullptr;
    errno = 0;
    long value = std::strtol(text, &end, 10);
    // strtol stops at the first character it can't use, so "12x" leaves end on the 'x' and an
    // empty text leaves it at the start.
    if (errno != 0 || end == text || *end != '\0' || value < low || value > high)
        return false;
    out = value;
    return true;
}

bool isSimulatedServo(const char* program, const char* option, long id)
{
    const std::vector<int>& ids = SimulatedBus::servoIds();
    if (std::find(ids.begin(), ids.end(), id) != ids.end())
        return true;
    // The message needs servoIds to hold at least two ids.
    std::fprintf(stderr, "%s: --%s %ld: no such servo; the simulated servos are %d and %d\n",
                 program, option, id, ids[0], ids[1]);
    return false;
}

int unknownOption(const char* program)
{
    std::fprintf(stderr, "Try '%s --help'.\n", program);
    return 2;
}

int leftOver(const char* program, int argc, char** argv, int next)
{
    if (next >= argc)
        return -1;
    std::fprintf(stderr, "%s: unexpected argument: %s\n", program, argv[next]);
    return 2;
}

}  // namespace sim
