#include "PlotAxis.h"

#include <algorithm>
#include <cmath>

namespace {

// Readings that sit on a mark (114.0 rpm, say) count as on it, not past it.
const double slack = 1e-9;

int stepsBelow(double value, double step) { return static_cast<int>(std::floor(value / step + slack)); }
int stepsAbove(double value, double step) { return static_cast<int>(std::ceil(value / step - slack)); }

}  // namespace

// The steps are tried from the finest that could do upwards, so the first
// that fits wastes the least of the pane.
AxisRange fitAxis(double low, double high, int intervals) {
    // Any span fits in two steps once a step is as wide as the span.
    intervals = std::max(2, intervals);
    if (!std::isfinite(low) || !std::isfinite(high))
        low = 0, high = 1;
    if (!(high > low))
        high = low + 1;
    const double span = high - low;
    double power = std::pow(10, std::floor(std::log10(span / intervals)) - 1);
    for (;; power *= 10) {
        for (double m : {1.0, 2.0, 2.5, 5.0}) {
            const double step = m * power;
            const int from = stepsBelow(low, step), to = stepsAbove(high, step);
            if (to - from <= intervals)
                return AxisRange{from * step, to * step, step};
        }
    }
}
