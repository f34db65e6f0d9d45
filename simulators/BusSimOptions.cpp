#include "BusSimOptions.h"

#include "Gateway.h"
#include "SimulatedBus.h"
#include "SimulatorOptions.h"

#include <getopt.h>

#include <cstdio>

namespace sim {

namespace {

const char kHelp[] =
    "Usage: servo-bus-sim [OPTION]...\n"
    "Simulates a protocol 1.0 servo bus on a pseudo-terminal: servos (two AX-12s at\n"
    "ids 1 and 2 unless --servo says otherwise) answering instruction packets (FF FF\n"
    "id length instruction params checksum) with status packets, as a USB bus adapter\n"
    "with servos behind it would. The bus runs at the rate the client sets its end of\n"
    "the terminal to, and a servo hears only what comes at its own Baud Rate\n"
    "(register 4, 2000000 / (value + 1) bits per second, within 3 %); a new rate\n"
    "takes effect after the status of its write. A servo waits its return delay\n"
    "(register 5, 2 us a unit; 500 us from the factory) before it answers, and\n"
    "answers as its Status Return Level (register 16) says: 0 only PING, 1 PING and\n"
    "READ, 2 everything; broadcasts (id 0xFE) never. Servos that share an id all\n"
    "answer, and their statuses overlap on the bus. RESET brings a servo back as id\n"
    "1 at 1000000 baud. The first line of output is the path of the terminal.\n"
    "SIGTERM or SIGINT ends it.\n"
    "\n"
    "Standard input takes lines \"hand ID POSITION\" (ID 0 to 253, POSITION 0 to 1023):\n"
    "servo ID's horn is turned to POSITION as a hand would, only while its torque is\n"
    "off (Torque Enable, register 24, 0, as it is from the factory); its goal stays\n"
    "as it was. With its torque on it holds its place, and one line on standard error\n"
    "says so; so does any other line.\n"
    "\n"
    "Options:\n"
    "  --servo ID[:MODEL][@BAUD]\n"
    "                     a servo at id ID (0 to 253) in place of the two AX-12s;\n"
    "                     repeatable. MODEL: its model number for register 0 (default\n"
    "                     12), or a name such as AX-18, RX-28 or MX-28, in any case.\n"
    "                     Every model gets the AX control table, which past the common\n"
    "                     registers may not be a real one's. BAUD: the rate it starts\n"
    "                     at (default --baud)\n"
    "  --link PATH        also make a symbolic link PATH to the terminal (removed at exit)\n"
    "  --trace            one line per packet on standard error: time since start,\n"
    "                     direction, the bytes in hex, what they meant\n"
    "  --baud N           the rate the terminal starts at, until a client sets its own,\n"
    "                     and that of every servo --servo gives none (default 1000000)\n"
    "  --pace             take the bus's time: every byte ten bits at the terminal's\n"
    "                     rate, for the instruction coming in and the status going out\n"
    "  --echo             send back every byte received, as a one-wire adapter hears\n"
    "                     its own transmission\n"
    "  -h, --help         show this text and exit\n"
    "\n"
    "Faults on demand (they combine):\n"
    "  --absent ID        servo ID (the one that starts at ID) does not answer;\n"
    "                     repeatable\n"
    "  --bad-checksum     send every status packet with a wrong checksum\n"
    "  --silent           no servo ever answers\n";

// Starts at 256 so that no long option shares a value with a character getopt_long can return,
// such as 'h' or the '?' it gives for an unknown option.
enum OptionId { kLink = 256, kTrace, kBaud, kPace, kEcho, kHelpOption, kAbsent, kBadChecksum,
                kSilent, kServo };

// With a null flag pointer getopt_long returns the last field, which the switch in
// parseBusSimOptions() goes by. The row of zeros marks the end and must stay last.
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
    {"servo", required_argument, nullptr, kServo},
    {nullptr, 0, nullptr, 0},
};

// Checks only that the number lies in 0 to 255. Whether there is such a servo cannot be told yet,
// as a later --servo may add it; settleServos() looks at that. An id given twice is stored once.
bool addAbsent(const char* arg, BusSimOptions& options)
{
    long id = -1;
    if (!gateway::parseNumber(arg, 0, 255, id)) {
        std::fprintf(stderr, "servo-bus-sim: bad number for --absent: %s\n", arg);
        return false;
    }
    options.absent.insert(static_cast<int>(id));
    return true;
}

// A servo with no rate of its own starts at the bus's; only a servo the
// simulator has can be made absent.
bool settleServos(BusSimOptions& options)
{
    // Noted before the defaults go in, since afterwards the list no longer tells whether --servo
    // was used, and the error message below depends on it.
    bool given = !options.servos.empty();
    if (!given) {
        options.servos = SimulatedBus::defaultServos();
        // The default servos lose the rate they came with, so that --baud moves them too.
        for (ServoSetup& setup : options.servos)
            setup.baudValue = -1;
    }
    // At the default 1000000 the value is 1, as 2000000 / (1 + 1) is 1000000. For 115200 it is 16,
    // which gives 117647, about 2.1 % fast and so within tolerance. 3000000 has no value, since 0
    // already gives the highest rate, 2000000.
    int busValue = SimulatedServo::baudValueFor(static_cast<double>(options.baud));
    for (ServoSetup& setup : options.servos) {
        if (setup.baudValue >= 0)
            continue;
        // Tested only for a servo that has to take the bus's rate: if every --servo names its own,
        // --baud 3000000 goes through.
        if (busValue < 0) {
            std::fprintf(stderr, "servo-bus-sim: --baud %ld: no Baud Rate, 2000000 / (value + 1), "
                         "is within %.0f %% of it, so no servo can run at it%s\n", options.baud,
                         SimulatedServo::kRateTolerance * 100,
                         given ? "; give each --servo a rate of its own" : "");
            return false;
        }
        setup.baudValue = busValue;
    }
    // Runs once the list is filled, so that --absent 2 is accepted for the default pair without
    // any --servo.
    for (int id : options.absent)
        if (!isSimulatedServo("servo-bus-sim", "absent", id, options.servos))
            return false;
    return true;
}

}  // namespace

// getopt_long keeps its place in globals, so this is meant to run once per process. If --link or
// --baud is repeated the last one wins, while --servo and --absent add up. After a failure the
// options may be partly filled.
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
        // Help ends the parsing at once: options after it are not looked at, while a bad one
        // before it has already ended the run.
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
        case kServo: {
            // The rate is the bus's unless the option gives one.
            ServoSetup setup;
            setup.baudValue = -1;
            if (!parseServo("servo-bus-sim", optarg, setup))
                return 2;
            options.servos.push_back(setup);
            break;
        }
        default:
            return gateway::unknownOption("servo-bus-sim");
        }
    }
    // After the loop optind is the index of the first argument that is not an option.
    if (gateway::leftOver("servo-bus-sim", argc, argv, optind) != -1)
        return 2;
    return settleServos(options) ? -1 : 2;
}

}  // namespace sim
