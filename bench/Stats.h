// Clock and middle value, as every bench here takes them.
#ifndef SERVO_PANEL_BENCH_STATS_H
#define SERVO_PANEL_BENCH_STATS_H

#include <time.h>

#include <algorithm>
#include <vector>

inline double nowMicros() {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e6 + t.tv_nsec / 1e3;
}

// The median; of an even count, the mean of the two in the middle; 0 of none.
inline double median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

#endif
