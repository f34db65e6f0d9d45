/*
 * Reads whole decimal numbers and reports command line errors on standard error with exit status
 * 2.
 */
#include "CommandLine.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace gateway {

bool parseNumber(const char* text, long low, long high, long& out)
{
    char* end = nullptr;
    // strtol reports overflow only through errno, so it is cleared first; end still at text means
    // no digits, as with an empty string.
    errno = 0;
    long value = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || value < low || value > high)
        return false;
    out = value;
    return true;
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

}  // namespace gateway
