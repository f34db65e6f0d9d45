// The bus line going away and coming back. While it is gone, every request
// is answered as by servos that do not answer. It is looked for by its path
// every quarter of a second, from the request loop's wait: one open() while
// nothing is there. Once it is back it is set as at start, and all that was
// learnt of the old line and its servos is learnt again, since the device
// at that path may be another adapter on another bus.
#include "BusLine.h"
#include "SerialBus.h"

#include "StopSignals.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace gateway {

namespace {

using namespace std::chrono_literals;

// A replug is taken within this, and a look that finds nothing costs one
// failed open().
constexpr term::Duration kLookInterval = 250ms;
// udev gives a new device node its group and mode a moment after it
// appears, and a program may take a new line briefly to probe it: only a
// refusal that lasts this long is said.
constexpr term::Duration kRefusalLasts = 1s;

}  // namespace

void BusLine::lost(int error)
{
    if (gone_)
        return;
    gone_ = true;
    std::fprintf(stderr, "servo-gateway: the bus line %s went away: %s\n", path_.c_str(),
                 std::strerror(error));
    if (returnWanted_ && pseudoTerminal_)
        std::fprintf(stderr, "servo-gateway: %s is not waited for: a pseudo-terminal's number "
                     "goes to the next terminal opened, whoever's (a link to it would be, as "
                     "servo-bus-sim --link makes)\n", path_.c_str());
    line_.release();
}

bool BusLine::reopen()
{
    std::string error;
    bool absent = false;
    if (take(baud_, error, absent)) {
        refusal_.clear();
        refusalsTold_.clear();
        std::fprintf(stderr, "servo-gateway: the bus line %s is back\n", path_.c_str());
        return true;
    }
    if (absent) {
        refusal_.clear();
        refusalsTold_.clear();
        return false;
    }
    refused(error);
    return false;
}

void BusLine::refused(const std::string& error)
{
    term::Instant now = term::now();
    if (error != refusal_) {
        refusal_ = error;
        refusalSince_ = now;
    }
    if (now - refusalSince_ < kRefusalLasts ||
        std::find(refusalsTold_.begin(), refusalsTold_.end(), error) != refusalsTold_.end())
        return;
    refusalsTold_.push_back(error);
    std::fprintf(stderr, "servo-gateway: %s; trying again\n", error.c_str());
}

term::Deadline SerialBus::returnDue() const
{
    return line_.gone() && line_.awaitsReturn() ? term::Deadline::at(nextLook_)
                                                : term::Deadline::never();
}

void SerialBus::lookForReturn()
{
    // Also after a return: a device that goes again at once is looked for
    // no more often than one that stays away.
    nextLook_ = term::now() + kLookInterval;
    if (!line_.reopen())
        return;
    forgetAll();
    char what[160];
    std::snprintf(what, sizeof what, "the bus line is back, adapter latency %.0f ms (%s): what was "
                  "known of the line and the servos is learnt again", line_.latency() * 1000,
                  line_.latencySource().c_str());
    trace_.line("--", "", what);
    // One probe, and no wait for quiet before it: nothing sent on the new
    // line can still be on its way. A request that comes meanwhile waits for
    // the probe's wait, about 12 ms at 1 Mbps, well within the client's
    // 100 ms beside its own bus work.
    hearEcho(1, 0);
}

void SerialBus::forgetAll()
{
    known_.clear();
    configPending_ = false;
    owed_ = OwedStatuses();
    strays_.reset();
    dirty_ = false;
    lastSent_.clear();
    late_ = LateSeen();
    echo_ = echoAsked_;
}

}  // namespace gateway
