#include "BusSimOptions.h"

#include "Gateway.h"
#include "SimulatorOptions.h"

#include <getopt.h>

#include <cstdio>

namespace sim {

namespace {

const char kHelp[] =
    "Usage: servo-bus-sim [OPTION]...\n"
    "Simulates a protocol 1.0 servo bus on a pseudo-terminal: two AX-12 servos, ids 1\n"
    "and 2, answering instruction packets (FF FF id length instruction params checksum)\n"
    "with status packets, as a USB bus adapter with servos behind it would. A servo\n"
    "waits its return delay (register 5, 2 us a unit; 500 us from the factory) before\n"
    "it answers, and answers as its Status Return Level (register 16) says: 0 only\n"
    "PING, 1 PING and READ, 2 everything; broadcasts (id 0xFE) never. The first line\n"
    "of output is the path of the terminal. SIGTERM or SIGINT ends it.\n"
    "\n"
    "Options:\n"
    "  --link PATH        also make a symbolic link PATH to the terminal (removed at exit)\n"
    "  --trace            one line per packet on standard error: time since start,\n"
    "                     direction, the bytes in hex, what they meant\n"
    "  --baud N           the bus rate for --pace, in bits per second (default 1000000)\n"
    "  --pace             take the bus's time: every byte ten bits at --baud, for the\n"
    "                     instruction coming in and for the status packet going out\n"
    "  --echo             send back every byte received, as a one-wire adapter hears\n"
    "                     its own transmission\n"
    "  -h, --help         show this text and exit\n"
    "\n"
    "Faults on demand (they combine):\n"
    "  --absent ID        servo ID (1 or 2) does not answer; repeatable\n"
    "  --bad-checksum     send every status packet with a wrong checksum\n"
    "  --silent           no servo ever answers\n";

enum OptionId { kLink = 256, kTrace, kBaud, kPace, kEcho, kHelpOption, kAbsent, kBadChecksum,
                kSilent };

const struct option kLongOptions[] = {
    {"link", required_argument, nullptr, kLink},
    {"trace", no_argument, nullptr, kTrace},
    {"baud", required_argument, nullptr, kBaud},
    {"pace", no_argument, nullptr, kPace},
    {"echo", no_argument, nullptr, kEcho},
    {"help", no_argument, nullptr, kHelpOption},
    {"absent", required_argument, nullptr, kAbsent},
    {"bad-checksum", no_argument, nullptr, kBadChecksum},
    {"silent", no_argument, nullptr, kSilent},
    {nullptr, 0, nullptr, 0},
};

// Only a servo the simulator has can be made absent.
bool addAbsent(const char* arg, BusSimOptions& options)
{
    long id = -1;
    if (!gateway::parseNumber(arg, 0, 255, id)) {
        std::fprintf(stderr, "servo-bus-sim: bad number for --absent: %s\n", arg);
        return false;
    }
    if (!isSimulatedServo("servo-bus-sim", "absent", id))
        return false;
    options.absent.insert(static_cast<int>(id));
    return true;
}

}  // namespace

int parseBusSimOptions(int argc, char** argv, BusSimOptions& options)
{
    int id;
    while ((id = getopt_long(argc, argv, "h", kLongOptions, nullptr)) != -1) {
        switch (id) {
        case kLink: options.front.link = optarg; break;
        case kTrace: options.front.trace = true; break;
        case kPace: options.pace = true; break;
        case kEcho: options.echo = true; break;
        case kBadChecksum: options.badChecksum = true; break;
        case kSilent: options.silent = true; break;
        case 'h':
        case kHelpOption: std::fputs(kHelp, stdout); return 0;
        case kBaud:
            if (!gateway::parseNumber(optarg, 1, 100000000, options.baud)) {
                std::fprintf(stderr, "servo-bus-sim: bad number for --baud: %s\n", optarg);
                return 2;
            }
            break;
        case kAbsent:
            if (!addAbsent(optarg, options))
                return 2;
            break;
        default:
            return gateway::unknownOption("servo-bus-sim");
        }
    }
    return gateway::leftOver("servo-bus-sim", argc, argv, optind);
}

}  // namespace sim
