/*
 * Turns gateway-sim's command line into an Options, or into a status to exit with at once.
 * parseOptions walks the arguments with getopt_long, sets plain switches itself and hands options
 * with a number to applyNumber, which checks each against its own range. The enum of option ids
 * and the table of long options are tied together by position, because the error message finds an
 * option's name by its id. Parsing ends at the first mistake, so options may be partly filled when
 * the result is not -1.
 */
#include "Options.h"

#include <getopt.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace sim {

namespace {

// Printed as it stands, with nothing in it derived from the code. A change to an option, an
// instruction or a status bit has to be made here too.
const char kHelp[] =
    "Usage: gateway-sim [OPTION]...\n"
    "Simulates the servo gateway on a pseudo-terminal: two AX-12 servos, ids 1 and 2,\n"
    "behind gateway port 1. The first line of output is the path of the terminal to\n"
    "open (115200 8N1, raw). SIGTERM or SIGINT ends it.\n"
    "\n"
    "Options:\n"
    "  --link PATH        also make a symbolic link PATH to the terminal (removed at exit)\n"
    "  --trace            one line per request and reply on standard error:\n"
    "                     time since start, direction, frame text, what it meant\n"
    "  --help             show this text and exit\n"
    "\n"
    "Faults on demand (they combine):\n"
    "  --silent           never reply\n"
    "  --delay MS         wait MS milliseconds before each reply\n"
    "  --absent ID        servo ID does not answer (status bit 7, 0x80); repeatable\n"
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
    "Instructions (request payload -> reply data; status byte first):\n"
    "  0x00 RESET id -> status: factory defaults; the id is kept, and so is the position\n"
    "  0x01 PING id -> status\n"
    "  0x02 ACTION -> no data: applies every servo's registered write\n"
    "  0x03 READ_BYTE id addr -> status, value\n"
    "  0x04 WRITE_BYTE id addr value -> status\n"
    "  0x05 READ_WORD id addr -> status, low, high\n"
    "  0x06 WRITE_WORD id addr low high -> status\n"
    "  0x07 SYNC_WRITE_BYTE addr {id value}... -> no data\n"
    "  0x08 SYNC_WRITE_WORD addr {id low high}... -> no data\n"
    "  0x09 REG_WRITE_BYTE id addr value -> status (applied by ACTION)\n"
    "  0x0A REG_WRITE_WORD id addr low high -> status (applied by ACTION)\n"
    "  0x10 GOTO_POSITION id goal(word) speed(word) -> status: writes goal position (30)\n"
    "       and moving speed (32) at once\n"
    "  0x11 WRITE_POSITION id goal(word) speed(word) -> status: registers the same pair\n"
    "       for the next ACTION\n"
    "  0x12 READ_POSITION id -> status, low, high: the present position (36)\n"
    "\n"
    "Status bits: 0x80 no such servo (or port other than 1); 0x08 range error (read-only\n"
    "address, value out of range, address beyond the table: nothing is changed);\n"
    "0x02 angle limit error (goal outside the angle limits in joint mode: the write is\n"
    "ignored). Requests that do not parse, or fail their checksum, get no reply.\n";

// Accepts a number only if the whole text is one and it lies within low to high, both included. On
// failure out keeps its old value.
bool parseNumber(const char* text, long low, long high, long& out)
{
    char* end = nullptr;
    // strtol reports overflow through errno but never clears it, so a value left by an earlier
    // call would make a good number fail.
    errno = 0;
    long value = std::strtol(text, &end, 10);
    // end == text means there were no digits at all, as in an empty argument; *end catches a tail,
    // as in "10ms".
    if (errno != 0 || end == text || *end != '\0' || value < low || value > high)
        return false;
    out = value;
    return true;
}

// Counting from 256 keeps the ids clear of character values, such as the '?' that getopt_long
// returns for an option it doesn't know.
enum OptionId { kLink = 256, kTrace, kHelpOption, kSilent, kDelay, kAbsent, kBadChecksum,
                kJunk, kSplit, kHangupAfter, kPace, kChaos, kSplitPause, kStallAfter,
                kHangupInReply };

// Keep the entries in the order of OptionId, since parseOptions looks names up at id - kLink. The
// entry of zeros tells getopt_long where the table ends.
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
    {nullptr, 0, nullptr, 0},
};

// Returns false for an option argument out of range.
bool applyNumber(int id, const char* arg, Options& options)
{
    long value = 0;
    switch (id) {
    case kDelay:
        // Zero is allowed here and is the same as not giving the option.
        if (!parseNumber(arg, 0, 600000, value))
            return false;
        options.delayMs = static_cast<int>(value);
        return true;
    case kAbsent:
        if (!parseNumber(arg, 0, 255, value))
            return false;
        // Repeating the option adds ids, and giving one twice changes nothing. An id that belongs
        // to no simulated servo is accepted too.
        options.absent.insert(static_cast<int>(value));
        return true;
    case kChaos:
        // Starts at 0 because a seed of -1 means that chaos is off; the top is the largest 32-bit
        // unsigned value.
        if (!parseNumber(arg, 0, 4294967295L, value))
            return false;
        options.chaosSeed = value;
        return true;
    case kSplitPause:
        // Starts at 1, as 0 stands for no pause in Options.
        if (!parseNumber(arg, 1, 600000, value))
            return false;
        options.splitPauseMs = static_cast<int>(value);
        return true;
    case kStallAfter:
    case kHangupInReply:
        // Requests are counted from 1, and 0 is kept for never. Both options share this range, and
        // the conditional below picks which field is set.
        if (!parseNumber(arg, 1, 1000000000, value))
            return false;
        (id == kStallAfter ? options.stallAfter : options.hangupInReply) = value;
        return true;
    default:
        // Meant for --hangup-after, the one remaining id that parseOptions sends here. A new
        // numeric option without its own case would end up setting hangupAfter.
        if (!parseNumber(arg, 1, 1000000000, value))
            return false;
        options.hangupAfter = value;
        return true;
    }
}

}  // namespace

int parseOptions(int argc, char** argv, Options& options)
{
    int id;
    // The empty string means there are no short options. getopt_long also takes a shortened name
    // while it is unambiguous, and an exact match wins, so --split is not mistaken for
    // --split-pause.
    while ((id = getopt_long(argc, argv, "", kLongOptions, nullptr)) != -1) {
        switch (id) {
        case kLink: options.link = optarg; break;
        case kTrace: options.trace = true; break;
        // Ends parsing with success at once, so mistakes later on the line go unreported, while
        // one before it has already returned 2.
        case kHelpOption: std::fputs(kHelp, stdout); return 0;
        case kSilent: options.silent = true; break;
        case kBadChecksum: options.badChecksum = true; break;
        case kJunk: options.junk = true; break;
        case kSplit: options.split = true; break;
        case kPace: options.pace = true; break;
        case kDelay:
        case kAbsent:
        case kHangupAfter:
        case kChaos:
        case kSplitPause:
        case kStallAfter:
        case kHangupInReply:
            if (!applyNumber(id, optarg, options)) {
                // For --delay, kDelay - kLink is 4, and entry 4 of the table is "delay".
                std::fprintf(stderr, "gateway-sim: bad number for --%s: %s\n",
                             kLongOptions[id - kLink].name, optarg);
                return 2;
            }
            break;
        default:
            // getopt_long has already printed what was wrong with the option, so only the hint is
            // added.
            std::fputs("Try 'gateway-sim --help'.\n", stderr);
            return 2;
        }
    }
    // optind now stands at the first argument that is neither an option nor an option's value;
    // only that one is named.
    if (optind < argc) {
        std::fprintf(stderr, "gateway-sim: unexpected argument: %s\n", argv[optind]);
        return 2;
    }
    // Differs from the exit statuses 0 and 2 returned above, so the caller can tell that it should
    // go on.
    return -1;
}

}  // namespace sim
