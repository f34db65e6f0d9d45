// How long things take on a servo bus: the bytes at the bus rate, the
// servo's return delay, the adapter's latency at both ends, and the margins
// above them. Every wait of servo-gateway's bus work is worked out here.
#ifndef SERVO_GATEWAY_BUSTIMING_H
#define SERVO_GATEWAY_BUSTIMING_H

#include "Terminal.h"

#include <chrono>
#include <cstddef>

namespace gateway {

using term::Deadline;
using term::Duration;
using term::Instant;

class BusTiming {
public:
    // Above the bytes' own time: the host's scheduling, beside the adapter.
    static constexpr Duration kMargin = std::chrono::milliseconds(10);
    // Above the adapter's latency both ways: the quiet that shows nothing
    // more is on its way.
    static constexpr Duration kQuietMargin = std::chrono::milliseconds(1);
    // Register 5, Return Delay Time, counts 2 us a unit.
    static constexpr Duration kReturnDelayUnit = std::chrono::microseconds(2);
    // Until a servo's own is known: the largest register 5 allows.
    static constexpr Duration kMaxReturnDelay = 254 * kReturnDelayUnit;

    // baud: the bus rate; latency: the adapter's delay in handing bytes on.
    BusTiming(long baud, Duration latency)
        : byte_(term::seconds(10.0 / static_cast<double>(baud))), latency_(latency)
    {
    }

    // The SDK's rule, with the servo's own return delay in it: every byte
    // both ways, the wait before the servo answers, the adapter's latency at
    // both ends of the exchange, and the margin.
    Duration wait(size_t sent, size_t expected, Duration returnDelay) const
    {
        return static_cast<Duration::rep>(sent + expected) * byte_ + returnDelay + 2 * latency_ +
               kMargin;
    }
    // A packet that draws no status: its bytes out, and an echo back.
    Duration sendWait(size_t sent) const
    {
        return static_cast<Duration::rep>(sent) * byte_ + 2 * latency_ + kMargin;
    }
    // How long the bus must have been quiet before a packet goes, after
    // anything that may still have bytes on the way.
    Duration quiet() const { return 2 * latency_ + kQuietMargin; }
    Duration latency() const { return latency_; }

private:
    Duration byte_;
    Duration latency_;
};

}  // namespace gateway

#endif
