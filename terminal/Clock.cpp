// The monotonic clock, spans in seconds, and deadlines.
#include "Terminal.h"

#include <cmath>

namespace term {

MonotonicClock::time_point MonotonicClock::now() noexcept {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return time_point(duration(static_cast<rep>(ts.tv_sec) * 1000000000 + ts.tv_nsec));
}

Duration seconds(double s) {
    // Rounds to the nearest nanosecond, where a plain cast would cut a product landing just under
    // a whole number down by one.
    return Duration(static_cast<Duration::rep>(std::llround(s * 1e9)));
}

double inSeconds(Duration span) {
    return static_cast<double>(span.count()) * 1e-9;
}

double inMillis(Duration span) {
    return static_cast<double>(span.count()) * 1e-6;
}

struct timespec toTimespec(Duration span) {
    struct timespec ts = {0, 0};
    if (span <= Duration::zero())
        return ts;
    // Whole seconds and the remainder: 1500000000 ns becomes {1, 500000000}.
    ts.tv_sec = static_cast<time_t>(span.count() / 1000000000);
    ts.tv_nsec = static_cast<long>(span.count() % 1000000000);
    return ts;
}

Duration Deadline::left() const {
    if (isNever())
        return Duration::max();
    Duration span = at_ - now();
    return span > Duration::zero() ? span : Duration::zero();
}

int Deadline::pollMillis() const {
    if (isNever())
        return -1;
    const Duration span = left();
    // Rounds up so that a wait does not end before the deadline: 1 ns left gives 1 ms, where 0
    // would make poll return at once and its caller spin.
    const Duration::rep millis = (span.count() + 999999) / 1000000;
    // poll takes an int, so longer spans are capped, at about 24.8 days.
    const Duration::rep most = 0x7FFFFFFF;
    return static_cast<int>(millis < most ? millis : most);
}

}  // namespace term
