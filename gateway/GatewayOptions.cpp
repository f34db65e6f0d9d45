/*
 * Turns the command line into the front end's and the bus's options, and holds the help text. A
 * getopt_long loop writes options straight into the two structs as it meets them, so a call that
 * ends early can leave them partly filled. After the loop, leftover arguments and a missing bus
 * device are refused. The result is -1 to go on, or else an exit status: 0 after help, 2 for the
 * errors reported here. Defaults come from the structs themselves, so the caller passes them
 * freshly made.
 */
#include "GatewayOptions.h"

#include "CommandLine.h"
#include "InstructionTable.h"

#include <getopt.h>

#include <cstdio>
#include <string>

namespace gateway {

namespace {

// First part of the help, up to the heading of the instruction list, whose lines follow it
// directly. It goes out through fputs and not as a format, so a percent sign in it would need no
// doubling.
const char kHelp[] =
    "Usage: servo-gateway --bus DEVICE [OPTION]...\n"
    "Plays the servo gateway on a pseudo-terminal and relays every request to real\n"
    "servos on a protocol 1.0 bus behind a USB bus adapter. The first line of output\n"
    "is the path of the terminal to open (115200 8N1, raw). SIGTERM or SIGINT ends it\n"
    "and gives the bus line back as it was found.\n"
    "\n"
    "Options:\n"
    "  --bus DEVICE       the adapter's serial line, e.g. /dev/ttyUSB0 or /dev/ttyACM0;\n"
    "                     opened raw 8N1 with an exclusive lock, in low-latency mode\n"
    "                     where the driver offers it\n"
    "  --baud N           the bus rate in bits per second (default 1000000, the AX-12's\n"
    "                     factory rate); refused if the line cannot be set to it\n"
    "  --echo             for one-wire adapters that hear their own transmission:\n"
    "                     every byte sent is read back, checked and dropped. The\n"
    "                     gateway hears for itself at start whether the line\n"
    "                     echoes: an echo heard is gone by, but --echo is overruled\n"
    "                     only when three probes in a row hear nothing. It says so\n"
    "                     where the line and the option differ\n"
    "  --exit-on-loss     end at once (status 1) when the bus line goes away, rather\n"
    "                     than wait for it to come back\n"
    "  --link PATH        also make a symbolic link PATH to the terminal (removed at exit)\n"
    "  --trace            one line per event on standard error: each gateway request,\n"
    "                     the bus packets in hex both ways (=> sent, <= received), and\n"
    "                     the reply\n"
    "  --scan             ping every id from 0 to 253 once, list the servos that answer\n"
    "                     with their model and firmware, and exit (no terminal); without\n"
    "                     --baud, at each common rate in turn (1000000, 500000, 400000,\n"
    "                     250000, 200000, 117647, 57600, 19200, 9600), saying at which\n"
    "                     one each servo answered\n"
    "  -h, --help         show this text and exit\n"
    "\n"
    "Instructions (request payload -> reply data, status byte first), and the protocol\n"
    "1.0 packet each is relayed as (FF FF id length instruction params checksum):\n";

// Last part of the help; its leading newline sets it off from the instruction list. The waits,
// status bytes and exit statuses it names are plain text tied to no constant, so a change of
// behaviour has to be carried over here by hand.
const char kHelpEnd[] =
    "\n"
    "Status byte: the servo's error flags from its status packet; 0x80 when no valid\n"
    "status packet for that id came in time (silence, bad checksum, another id or\n"
    "length, cut short), when the servo still owes the status of an earlier request's\n"
    "packet of the same length (nothing is sent then), for a port other than 1, and\n"
    "for the broadcast id 0xFE, to which nothing that needs an answer is relayed. A\n"
    "READ refused with error flags alone gives 0x80 with those flags. A PING whose\n"
    "answer came but could not be read (garbled, cut short, bad checksum: two\n"
    "servos at one id, most likely) gives 0x90, the Checksum flag beside 0x80. A\n"
    "copy of the packet just sent is no status, but for a PING's. A servo's\n"
    "Status Return Level (16) and return delay (5) are read before the first write\n"
    "to it: below level 2 a write gets no status and none is awaited (its reply says\n"
    "0x00); while they are not known, a write's status is awaited.\n"
    "\n"
    "Timing: each transaction waits for the bytes of both packets at the bus rate, the\n"
    "servo's return delay, twice the adapter's latency and 10 ms; one retry at most, and\n"
    "all of a request's bus work within 70 ms, so the reply comes well inside the\n"
    "panel's 100 ms. What comes in before a packet is dropped; a status that missed\n"
    "its wait is listened for as long again, and looked out for up to 250 ms. Output\n"
    "not sent in time is discarded. A SYNC_WRITE too long for one packet goes out as\n"
    "several whole ones.\n"
    "\n"
    "Unplugged: when the bus line goes away the gateway says so, keeps its terminal\n"
    "and answers every request with status 0x80. It looks for DEVICE every 0.25 s;\n"
    "once a device is there again it opens it as at start (lock, rate, echo), says\n"
    "it is back, learns the servos' levels again and relays as before. No\n"
    "permission or another program's lock on it is said once, and tried again. A\n"
    "pseudo-terminal named by its own path (/dev/pts/N) is not waited for.\n"
    "\n"
    "Exit status: 0 after SIGTERM or SIGINT, 1 when the bus line cannot be opened at\n"
    "start, or goes away with --exit-on-loss (or as a /dev/pts/N), 2 for a bad\n"
    "option. --scan: 0 when a servo answered, 1 when none did or the line went away.\n";

// Starts at 256, above any character value, so that no long option's id can equal 'h' or the '?'
// that getopt_long returns for a bad option.
enum OptionId { kBus = 256, kBaud, kEcho, kExitOnLoss, kLink, kTrace, kScan, kHelpOption };

// The null third column makes getopt_long return the id in the fourth rather than store it. The
// row of zeros ends the table and has to stay last.
const struct option kLongOptions[] = {
    {"bus", required_argument, nullptr, kBus},
    {"baud", required_argument, nullptr, kBaud},
    {"echo", no_argument, nullptr, kEcho},
    {"exit-on-loss", no_argument, nullptr, kExitOnLoss},
    {"link", required_argument, nullptr, kLink},
    {"trace", no_argument, nullptr, kTrace},
    {"scan", no_argument, nullptr, kScan},
    {"help", no_argument, nullptr, kHelpOption},
    {nullptr, 0, nullptr, 0},
};

}  // namespace

int parseGatewayOptions(int argc, char** argv, FrontOptions& front, BusOptions& bus)
{
    int id;
    // Options act in the order given: the later of two --bus wins, and help or an error returns
    // without a look at the rest. So "--baud 10 --help" ends with 2, but "--help --baud 10" with
    // 0.
    while ((id = getopt_long(argc, argv, "h", kLongOptions, nullptr)) != -1) {
        switch (id) {
        case kBus: bus.device = optarg; break;
        case kEcho: bus.echo = true; break;
        case kExitOnLoss: bus.exitOnLoss = true; break;
        case kLink: front.link = optarg; break;
        case kTrace: front.trace = true; break;
        case kScan: bus.scan = true; break;
        case 'h':
        case kHelpOption:
            // Returned from inside the loop, ahead of the check for --bus, so the help can be had
            // without naming a device.
            std::fputs((kHelp + instructionHelp() + kHelpEnd).c_str(), stdout);
            return 0;
        case kBaud:
            // These bounds limit the number only; whether the line can be set to the rate is not
            // found out here.
            if (!parseNumber(optarg, 50, 100000000, bus.baud)) {
                std::fprintf(stderr, "servo-gateway: bad rate for --baud: %s (bits per second, "
                             "e.g. 1000000)\n", optarg);
                return 2;
            }
            // Set for the default rate too: "--scan --baud 1000000" must differ from a plain
            // "--scan", though bus.baud is 1000000 in both.
            bus.baudGiven = true;
            break;
        // Reached for an unknown option or one that lacks its argument, which getopt_long has by
        // then reported on standard error.
        default:
            return unknownOption("servo-gateway");
        }
    }
    // getopt_long has moved the non-option arguments behind the options, so optind is the index of
    // the first one. Any result but -1 becomes status 2.
    if (leftOver("servo-gateway", argc, argv, optind) != -1)
        return 2;
    // Tested after the loop because --bus may stand anywhere among the options. A scan needs it as
    // well, and an empty argument counts as none.
    if (bus.device.empty()) {
        std::fputs("servo-gateway: --bus DEVICE is needed, e.g. --bus /dev/ttyUSB0\n", stderr);
        return 2;
    }
    return -1;
}

}  // namespace gateway
