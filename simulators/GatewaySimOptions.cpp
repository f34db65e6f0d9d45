/*
 * Turns gateway-sim's argument list into a GatewaySimOptions and holds the text that --help
 * prints. One loop over getopt_long sets flags directly and passes options that carry numbers to
 * helpers, which check the range before they store anything. What depends on several options
 * together waits until the loop is over: the default servos are filled in, then the ids named by
 * the fault options are checked against the final list of servos. Errors found in the loop end the
 * parse at once with status 2, so options may then be partly filled.
 */
#include "GatewaySimOptions.h"

#include "Gateway.h"
#include "SimulatedBus.h"
#include "SimulatorOptions.h"

#include <getopt.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace sim {

namespace {

// Printed first, followed by gateway::instructionHelp() and then kHelpEnd, so it has to end where
// the instruction table begins. The figures are typed by hand and must follow FaultInjection.cpp:
// ten bits at 115200 baud make the 86.8 us, and the thresholds in pickChaos make the 60% and the
// delay of 1 to 150 ms.
const char kHelp[] =
    "Usage: gateway-sim [OPTION]...\n"
    "Simulates the servo gateway on a pseudo-terminal: servos behind gateway port 1,\n"
    "two AX-12s at ids 1 and 2 unless --servo says otherwise. The first line of\n"
    "output is the path of the terminal to open (115200 8N1, raw). SIGTERM or SIGINT\n"
    "ends it.\n"
    "\n"
    "Options:\n"
    "  --servo ID[:MODEL][@BAUD]\n"
    "                     a servo at id ID (0 to 253) in place of the two AX-12s;\n"
    "                     repeatable. MODEL: its model number for register 0 (default\n"
    "                     12), or a name such as AX-18, RX-28 or MX-28, in any case.\n"
    "                     Every model gets the AX control table, which past the common\n"
    "                     registers may not be a real one's. BAUD: the rate its Baud\n"
    "                     Rate (4) is set for (default 1000000); the simulated gateway's\n"
    "                     bus reaches a servo at any rate. Servos may share an id: a\n"
    "                     request reaches them all, and their statuses collide (0x80;\n"
    "                     0x90 for a PING: something answered, garbled)\n"
    "  --link PATH        also make a symbolic link PATH to the terminal (removed at exit)\n"
    "  --trace            one line per request and reply on standard error:\n"
    "                     time since start, direction, frame text, what it meant\n"
    "  -h, --help         show this text and exit\n"
    "\n"
    "Faults on demand (they combine):\n"
    "  --silent           never reply\n"
    "  --delay MS         wait MS milliseconds before each reply\n"
    "  --absent ID        servo ID does not answer (status bit 7, 0x80); repeatable\n"
    "  --error-flags ID:HEX  servo ID raises the flags HEX (one byte in hex, e.g. 24 for\n"
    "                     overload and overheating) in the status byte of every reply\n"
    "                     it gives; repeatable, one per servo\n"
    "                     (both go by the id a servo starts at, and stay with it when\n"
    "                     it is given another)\n"
    "  --bad-checksum     send every reply with a wrong checksum\n"
    "  --junk             send a few characters that are not '%' before each reply\n"
    "  --split            pause 2 ms between the characters of each reply\n"
    "  --hangup-after N   after answering N requests, close the line and exit\n"
    "  --pace             take the real line's time: 86.8 us a character at 115200 8N1,\n"
    "                     for the request as it comes in and for the reply going out\n"
    "  --chaos SEED       pick a fault at random for each request, from SEED: none\n"
    "                     (60%), silent, delay 1-150 ms, servo absent, bad checksum,\n"
    "                     junk or split (the other options still apply underneath)\n"
    "  --split-pause MS   send the first half of each reply, wait MS milliseconds,\n"
    "                     then the rest (with --delay: a reply across the deadline)\n"
    "  --stall-after N    from the reply to request N on, stop the client's output on\n"
    "                     the line (as flow control does): its writes no longer go out\n"
    "  --hangup-in-reply N\n"
    "                     send half of the reply to request N, then close the line\n"
    "                     and exit\n"
    "\n"
    "Instructions (request payload -> reply data, status byte first), and the protocol\n"
    "1.0 packet each is on a servo bus (what servo-gateway sends):\n";

// After the instruction table.
const char kHelpEnd[] =
    "RESET brings the servo back as id 1 at 1000000 baud, every register at its\n"
    "factory value but the model number; the servo stays where it is. A servo whose\n"
    "id is written answers at the new id from then on.\n"
    "\n"
    "Status bits: 0x80 no such servo, or several at that id (or port other than 1);\n"
    "0x08 range error (read-only address, value out of range, address beyond the\n"
    "table: nothing is changed); 0x02 angle limit error (goal outside the angle limits\n"
    "in joint mode: the write is ignored). Requests that do not parse, or fail their\n"
    "checksum, get no reply.\n";

// Starts at 256, above any character getopt_long can return, so that no long option is mistaken
// for 'h' or '?'. The order must be that of kLongOptions, because the message for a bad number
// uses id - kLink as an index into that table: kDelay is 260, and 260 - 256 = 4 is the row of
// "delay".
enum OptionId { kLink = 256, kTrace, kHelpOption, kSilent, kDelay, kAbsent, kBadChecksum,
                kJunk, kSplit, kHangupAfter, kPace, kChaos, kSplitPause, kStallAfter,
                kHangupInReply, kErrorFlags, kServo };

// One row per OptionId, in the same order; a new option goes at the same place in both.
// getopt_long finds the end of the table by the row of zeros, which must stay last.
const struct option kLongOptions[] = {
    {"link", required_argument, nullptr, kLink},
    {"trace", no_argument, nullptr, kTrace},
    {"help", no_argument, nullptr, kHelpOption},
    {"silent", no_argument, nullptr, kSilent},
    {"delay", required_argument, nullptr, kDelay},
    {"absent", required_argument, nullptr, kAbsent},
    {"bad-checksum", no_argument, nullptr, kBadChecksum},
    {"junk", no_argument, nullptr, kJunk},
    {"split", no_argument, nullptr, kSplit},
    {"hangup-after", required_argument, nullptr, kHangupAfter},
    {"pace", no_argument, nullptr, kPace},
    {"chaos", required_argument, nullptr, kChaos},
    {"split-pause", required_argument, nullptr, kSplitPause},
    {"stall-after", required_argument, nullptr, kStallAfter},
    {"hangup-in-reply", required_argument, nullptr, kHangupInReply},
    {"error-flags", required_argument, nullptr, kErrorFlags},
    {"servo", required_argument, nullptr, kServo},
    {nullptr, 0, nullptr, 0},
};

// ID:HEX, e.g. 2:24: a servo id in decimal and one byte in hexadecimal.
bool parseErrorFlags(const char* text, FaultOptions& options)
{
    const char* colon = std::strchr(text, ':');
    if (!colon || colon == text)
        return false;
    // The id must have at least one digit before the colon, so ":24" has already been turned down.
    // The range here is only a first limit; checkServos later compares the id with the servos
    // there are.
    long id = 0;
    if (!gateway::parseNumber(std::string(text, colon).c_str(), 0, 255, id))
        return false;
    const char* hex = colon + 1;
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so a value left by an
    // earlier call would look like a failure.
    errno = 0;
    long flags = std::strtol(hex, &end, 16);
    // end == hex catches "2:" with nothing after the colon, and *end catches trailing text as in
    // "2:24x". strtol itself would skip blanks and take a sign, so the first character must be a
    // hex digit, which refuses "2: 24" and "2:+24".
    if (errno != 0 || end == hex || *end != '\0' || !std::isxdigit(static_cast<unsigned char>(*hex)) ||
        flags < 0 || flags > 0xFF)
        return false;
    // "2:24" stores 0x24, that is 36, under id 2. A second --error-flags for the same id replaces
    // the first; the flags are not combined.
    options.errorFlags[static_cast<int>(id)] = static_cast<int>(flags);
    return true;
}

// Returns false for an option argument out of range.
bool applyNumber(int id, const char* arg, FaultOptions& options)
{
    long value = 0;
    switch (id) {
    case kDelay:
        // 0 is accepted and means no wait, as without the option.
        if (!gateway::parseNumber(arg, 0, 600000, value))
            return false;
        options.delayMs = static_cast<int>(value);
        return true;
    case kAbsent:
        if (!gateway::parseNumber(arg, 0, 255, value))
            return false;
        options.absent.insert(static_cast<int>(value));
        return true;
    case kChaos:
        // The upper limit is 2^32 - 1, because FaultInjection casts the seed to unsigned. 0 is a
        // seed like any other; only a negative value means that chaos is off.
        if (!gateway::parseNumber(arg, 0, 4294967295L, value))
            return false;
        options.chaosSeed = value;
        return true;
    case kSplitPause:
        // Starts at 1 because 0 in splitPauseMs stands for no pause.
        if (!gateway::parseNumber(arg, 1, 600000, value))
            return false;
        options.splitPauseMs = static_cast<int>(value);
        return true;
    case kStallAfter:
    case kHangupInReply:
        // Replies are counted from 1, and 0 in either field means never, so 0 is refused here.
        if (!gateway::parseNumber(arg, 1, 1000000000, value))
            return false;
        (id == kStallAfter ? options.stallAfter : options.hangupInReply) = value;
        return true;
    // This is --hangup-after. Another numeric option added to the caller's list without a case of
    // its own here would end up in hangupAfter.
    default:
        if (!gateway::parseNumber(arg, 1, 1000000000, value))
            return false;
        options.hangupAfter = value;
        return true;
    }
}

bool checkServos(const GatewaySimOptions& options)
{
    // Only a servo the simulator has can be made absent, or raise flags.
    for (int id : options.faults.absent)
        if (!isSimulatedServo("gateway-sim", "absent", id, options.servos))
            return false;
    for (const auto& raised : options.faults.errorFlags)
        if (!isSimulatedServo("gateway-sim", "error-flags", raised.first, options.servos))
            return false;
    return true;
}

}  // namespace

// getopt_long keeps its place in the global optind, which is not reset here, so this is meant to
// be called once per process. It may also reorder argv, moving arguments that are not options to
// the end.
int parseGatewaySimOptions(int argc, char** argv, GatewaySimOptions& options)
{
    FaultOptions& faults = options.faults;
    int id;
    while ((id = getopt_long(argc, argv, "h", kLongOptions, nullptr)) != -1) {
        switch (id) {
        case kLink: options.front.link = optarg; break;
        case kTrace: options.front.trace = true; break;
        case 'h':
        // Help exits with 0 as soon as it is met: options after it are not looked at, while a bad
        // one before it has already returned 2.
        case kHelpOption:
            std::fputs((kHelp + gateway::instructionHelp() + kHelpEnd).c_str(), stdout);
            return 0;
        case kSilent: faults.silent = true; break;
        case kBadChecksum: faults.badChecksum = true; break;
        case kJunk: faults.junk = true; break;
        case kSplit: faults.split = true; break;
        case kPace: faults.pace = true; break;
        case kServo: {
            ServoSetup setup;
            if (!parseServo("gateway-sim", optarg, setup))
                return 2;
            // The order matters: SimulatedBus gives start positions by place in this list, 512 to
            // the first servo and 256 to the second. Repeated ids are kept, since servos may share
            // one.
            options.servos.push_back(setup);
            break;
        }
        case kDelay:
        case kAbsent:
        case kHangupAfter:
        case kChaos:
        case kSplitPause:
        case kStallAfter:
        case kHangupInReply:
        case kErrorFlags:
            if (!(id == kErrorFlags ? parseErrorFlags(optarg, faults)
                                    : applyNumber(id, optarg, faults))) {
                // The name comes from the table, so one message serves all these options.
                std::fprintf(stderr, "gateway-sim: bad number for --%s: %s\n",
                             kLongOptions[id - kLink].name, optarg);
                return 2;
            }
            break;
        // getopt_long returns '?' both for an option it does not know and for one whose argument
        // is missing.
        default:
            return gateway::unknownOption("gateway-sim");
        }
    }
    // After the loop optind stands at the first argument that is not an option, if there is one.
    if (gateway::leftOver("gateway-sim", argc, argv, optind) != -1)
        return 2;
    // Must come after the loop, when it is known that no --servo was given, and before
    // checkServos, so that "--absent 2" alone is checked against the default ids 1 and 2.
    if (options.servos.empty())
        options.servos = SimulatedBus::defaultServos();
    // Checked last so that the order of options does not matter: "--absent 3 --servo 3" is judged
    // with servo 3 already in the list.
    return checkServos(options) ? -1 : 2;
}

}  // namespace sim
