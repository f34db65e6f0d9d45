#include "BusOverlap.h"

#include <algorithm>
#include <cmath>

namespace sim {

namespace {

constexpr long kSamplesPerBit = 16;
constexpr long kFrameBits = 10;   // start, eight data bits low first, stop
constexpr long kFrame = kSamplesPerBit * kFrameBits;

// A transmission placed on the sample grid.
struct Placed {
    long first;   // sample where its first start bit begins
    const std::vector<uint8_t>* bytes;

    long end() const { return first + kFrame * static_cast<long>(bytes->size()); }

    // What it drives at sample s; true is high, as when it is silent.
    bool level(long s) const
    {
        if (s < first || s >= end())
            return true;
        long bit = (s - first) / kSamplesPerBit;
        long inFrame = bit % kFrameBits;
        if (inFrame == 0)
            return false;
        if (inFrame == kFrameBits - 1)
            return true;
        return ((*bytes)[static_cast<size_t>(bit / kFrameBits)] >> (inFrame - 1)) & 1;
    }
};

// What a receiver makes of transmissions that overlap in time, as one burst.
Burst receive(const std::vector<const Transmission*>& group, double bitTime)
{
    double origin = group.front()->start;
    std::vector<Placed> placed;
    long end = 0;
    for (const Transmission* t : group) {
        placed.push_back({std::lround((t->start - origin) / bitTime * kSamplesPerBit), &t->bytes});
        end = std::max(end, placed.back().end());
    }
    auto line = [&placed](long s) {
        return std::all_of(placed.begin(), placed.end(), [s](const Placed& p) { return p.level(s); });
    };
    Burst burst{origin, {}};
    bool idle = true;   // the line was high since the last frame
    for (long s = 0; s < end; ++s) {
        bool high = line(s);
        if (!idle || high) {
            idle = idle || high;
            continue;
        }
        long middle = s + kSamplesPerBit / 2;
        if (line(middle))
            continue;   // too short for a start bit
        uint8_t byte = 0;
        for (long bit = 0; bit < 8; ++bit)
            if (line(middle + kSamplesPerBit * (bit + 1)))
                byte = static_cast<uint8_t>(byte | (1 << bit));
        long stop = middle + kSamplesPerBit * (kFrameBits - 1);
        bool framed = line(stop);
        burst.bytes.push_back(framed ? byte : 0);
        // The receiver looks for the next start bit from the stop bit's middle.
        s = stop;
        idle = framed;
    }
    return burst;
}

}  // namespace

std::vector<Burst> overlapOnWire(const std::vector<Transmission>& sent, double bitTime)
{
    std::vector<const Transmission*> order;
    for (const Transmission& t : sent)
        order.push_back(&t);
    std::stable_sort(order.begin(), order.end(),
                     [](const Transmission* a, const Transmission* b) { return a->start < b->start; });
    auto endOf = [bitTime](const Transmission* t) {
        return t->start + bitTime * kFrameBits * static_cast<double>(t->bytes.size());
    };
    std::vector<Burst> bursts;
    for (size_t first = 0; first < order.size();) {
        // Those that begin before the ones so far have ended are on the wire together.
        size_t last = first + 1;
        double end = endOf(order[first]);
        for (; last < order.size() && order[last]->start < end; ++last)
            end = std::max(end, endOf(order[last]));
        if (last - first == 1)
            bursts.push_back({order[first]->start, order[first]->bytes});
        else
            bursts.push_back(receive({order.begin() + first, order.begin() + last}, bitTime));
        first = last;
    }
    return bursts;
}

}  // namespace sim
