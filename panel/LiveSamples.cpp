// The live view's ring of samples and the lines drawn from it.
#include "LiveSamples.h"

namespace {

// Bit 10 of a present speed is the direction: set for clockwise. 1023
// steps are 114 rpm.
double rpm(int raw) {
    // The low ten bits are the size: 1536 is bit 10 plus 512 steps, about -57 rpm.
    const double steps = raw & 1023;
    return (raw & 1024 ? -steps : steps) * 114.0 / 1023.0;
}

// The first sample to draw from: the last before `from`, or the first.
int firstShown(const SampleRing& ring, double from) {
    // Keeping one sample from before the window lets a line run in from the left edge. Relies on
    // times in ascending order; an empty ring gives 0, and the callers' loops then do nothing.
    int first = 0;
    while (first + 1 < ring.size() && ring.at(first + 1).seconds <= from)
        ++first;
    return first;
}

}  // namespace

void SampleRing::push(const LiveSample& sample) {
    if (count_ < capacity) {
        samples_[(first_ + count_++) % capacity] = sample;
        return;
    }
    // Full: the newest replaces the oldest, and the next oldest becomes the first.
    samples_[first_] = sample;
    first_ = (first_ + 1) % capacity;
}

// Expects a real reading; servoLines drops noValue before calling. A raw voltage of 121 becomes
// 12.1.
double plotValue(Quantity quantity, int raw) {
    switch (quantity) {
    case SPEED:
        return rpm(raw);
    case VOLTAGE:
        return raw / 10.0;
    default:
        return raw;
    }
}

std::vector<PlotLine> servoLines(const SampleRing& ring, size_t column, Quantity quantity,
                                 double from) {
    std::vector<PlotLine> lines;
    bool inLine = false;
    for (int i = firstShown(ring, from); i < ring.size(); ++i) {
        const LiveSample& sample = ring.at(i);
        const int raw = sample.values[column][quantity];
        // A missing value ends the line, so the next reading starts a new one rather than bridging
        // the gap.
        if (raw == noValue) {
            inLine = false;
            continue;
        }
        if (!inLine)
            lines.emplace_back();
        inLine = true;
        lines.back().push_back({sample.seconds, plotValue(quantity, raw)});
    }
    return lines;
}

std::vector<std::pair<double, double>> failedSpans(const SampleRing& ring, double from) {
    std::vector<std::pair<double, double>> spans;
    bool open = false;
    for (int i = firstShown(ring, from); i < ring.size(); ++i) {
        const LiveSample& sample = ring.at(i);
        if (sample.failed && !open) {
            // A span reaches from the last sample before the failure to the first good one after
            // it: good at 1, failed at 2 and 3, good at 4 gives 1 to 4. A failure still going on
            // ends at the newest sample.
            spans.push_back({i > 0 ? ring.at(i - 1).seconds : sample.seconds, sample.seconds});
            open = true;
        } else if (sample.failed) {
            spans.back().second = sample.seconds;
        } else if (open) {
            spans.back().second = sample.seconds;
            open = false;
        }
    }
    return spans;
}
