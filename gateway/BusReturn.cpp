// The bus line going away and coming back. While it is gone, every request
// is answered as by servos that do not answer. It is looked for by its path
// every quarter of a second, from the request loop's wait: one open() while
// nothing is there. Once it is back it is set as at start, and all that was
// learnt of the old line and its servos is learnt again, since the device
// at that path may be another adapter on another bus.
#include "BusLine.h"

#include "StopSignals.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace gateway {

namespace {

using namespace std::chrono_literals;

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

}  // namespace gateway
