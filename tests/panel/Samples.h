// Samples for the live view's tests.
#ifndef SERVO_PANEL_TESTS_SAMPLES_H
#define SERVO_PANEL_TESTS_SAMPLES_H

#include <vector>

#include "LiveSamples.h"

// A sample at t seconds with servo 1 (the first column) at position p1 and servo 2 at p2
// (noValue for a failed read); the other readings fixed.
inline LiveSample at(double t, int p1, int p2) {
    return {t, false, {{0, p1, 35, 120}, {1074, p2, 36, 119}}};
}

inline LiveSample failedAt(double t) {
    LiveSample s = {t, true, {}};
    for (auto& servo : s.values)
        for (int& v : servo)
            v = noValue;
    return s;
}

inline SampleRing ringOf(const std::vector<LiveSample>& samples) {
    SampleRing ring;
    for (const LiveSample& s : samples)
        ring.push(s);
    return ring;
}

#endif
