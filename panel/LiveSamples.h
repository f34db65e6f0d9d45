// What the live view records: one sample per telemetry refresh, in a ring
// of fixed size, so memory stays the same however long it runs; and the
// lines the plot draws from it. No GTK, so tests use it alone.
#ifndef SERVO_PANEL_LIVESAMPLES_H
#define SERVO_PANEL_LIVESAMPLES_H

#include <array>
#include <utility>
#include <vector>

#include "ServoColumns.h"

// The readings of a refresh, in the order the telemetry entries show them.
enum Quantity { SPEED, POSITION, TEMPERATURE, VOLTAGE, QUANTITIES };

// A reading that failed: a gap, never a value.
const int noValue = -1;

struct LiveSample {
    double seconds;  // since the recording began, when the refresh began
    bool failed;     // the refresh had no line, or no reply from the gateway at all
    int values[servoColumnCount][QUANTITIES];  // a row per column; noValue where a read failed
};

class SampleRing {
public:
    // 30 s at the top rate of 30 refreshes a second, and some to spare.
    static constexpr int capacity = 1024;

    void clear() { first_ = count_ = 0; }
    // Past capacity, the oldest sample makes room.
    void push(const LiveSample& sample);
    int size() const { return count_; }
    // 0 is the oldest sample kept.
    const LiveSample& at(int i) const { return samples_[(first_ + i) % capacity]; }
    const LiveSample& newest() const { return at(count_ - 1); }

private:
    std::array<LiveSample, capacity> samples_;
    int first_ = 0;
    int count_ = 0;
};

// A reading in the plot's units: position in steps (0 to 1023), speed in
// rpm with clockwise below 0, temperature in degrees Celsius, voltage in
// volts.
double plotValue(Quantity quantity, int raw);

struct PlotPoint {
    double seconds;
    double value;  // in plotValue's units
};
using PlotLine = std::vector<PlotPoint>;

// One column's (0 for the first) line of a quantity from the seconds given on: runs
// of samples that hold a value, each run a line of its own, so a failed
// read breaks the line. The sample before `from` is kept, so the line
// enters from the edge.
std::vector<PlotLine> servoLines(const SampleRing& ring, size_t column, Quantity quantity,
                                 double from);

// The spans of time without a reply (refreshes that failed, one after
// another), from the last sample before them to the first after; an open
// span ends at the last failed sample.
std::vector<std::pair<double, double>> failedSpans(const SampleRing& ring, double from);

#endif
