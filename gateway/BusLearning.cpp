#include "SerialBus.h"

#include "ControlTable.h"
#include "StopSignals.h"

#include <algorithm>
#include <cstdio>

namespace gateway {

namespace {

// Return Delay Time (5) to Status Return Level (16), read in one go.
constexpr int kLearnFrom = ax::RETURN_DELAY_TIME;
constexpr int kLearnCount = ax::STATUS_RETURN_LEVEL - ax::RETURN_DELAY_TIME + 1;
// Registers that change how, or whether, a servo answers.
constexpr int kConfigRegisters[] = {ax::ID, ax::BAUD_RATE, ax::RETURN_DELAY_TIME, ax::STATUS_RETURN_LEVEL};
// The echo of the first probe can be cut by noise on the line.
constexpr int kEchoProbes = 3;
// At start, how long each probe may wait for the line to be quiet first.
constexpr double kEchoSettle = 0.1;

}  // namespace

// Timing cannot tell an echo from a status on a USB adapter: a servo with a
// short return delay answers within the adapter's latency, in the same USB
// frame as the echo. A broadcast PING draws no status, so whatever comes
// back for it is the line's own.
void SerialBus::learnEcho()
{
    hearEcho(kEchoProbes, kEchoSettle);
}

void SerialBus::hearEcho(int probes, double settle)
{
    std::vector<uint8_t> probe = p1::encode(p1::kBroadcast, p1::kPing, {});
    int heard = -1;   // 1: the echo came back, 0: nothing did
    for (int i = 0; i < probes && heard < 0 && !line_.gone(); ++i) {
        term::Instant start = term::now();
        takeWaiting();
        listenQuiet(start + term::seconds(settle));
        term::Deadline deadline = term::Deadline::after(term::seconds(
            static_cast<double>(probe.size()) * byteTime_ + 2 * line_.latency() + kMargin));
        if (!line_.writeAll(probe.data(), probe.size(), deadline)) {
            line_.discardOutput();
            continue;
        }
        trace_.line("=>", p1::hex(probe), "PING to all, which no servo answers: does the line echo?");
        std::vector<uint8_t> got;
        while (got.size() < probe.size() && line_.readSome(got, deadline) == BusLine::Read::Data) {
        }
        if (got.empty())
            heard = 0;
        else if (got.size() >= probe.size() && std::equal(probe.begin(), probe.end(), got.begin()))
            heard = 1;
        trace_.line("<=", p1::hex(got), heard == 1 ? "the echo: the line hears what it sends"
                                        : heard == 0 ? "nothing: the line has no echo"
                                                     : "neither the echo nor nothing");
        if (got.size() > probe.size())
            dirty_ = true;
    }
    echo_ = heard < 0 ? echoAsked_ : heard == 1;
    if (echo_ && !echoAsked_)
        std::fprintf(stderr, "servo-gateway: the bus line %s echoes what is sent; run with --echo\n",
                     line_.path().c_str());
    if (!echo_ && echoAsked_)
        std::fprintf(stderr, "servo-gateway: --echo was given, but the bus line %s does not echo "
                     "what is sent; no echo is read back\n", line_.path().c_str());
}

// What the servo will answer, read from it; the level stays unknown when the
// READ gets no whole status, and is read again before the next write.
SerialBus::Known SerialBus::learn(int id)
{
    if (line_.gone())
        return Known();
    // A status that came meanwhile may show the level is not what is believed.
    takeWaiting();
    if (dirty_)
        listenQuiet(term::now() + term::seconds(quietTime()));
    auto it = known_.find(id);
    if (it != known_.end() && it->second.statusLevel >= 0)
        return it->second;
    std::vector<uint8_t> table;
    read(id, kLearnFrom, kLearnCount, table);
    it = known_.find(id);
    if (it != known_.end() && it->second.statusLevel >= 0)
        return it->second;
    trace_.line("--", "", servo(id) + ": Status Return Level not known, so its status is awaited");
    return Known();
}

void SerialBus::noteLevels(int id, int address, const std::vector<uint8_t>& data)
{
    int end = address + static_cast<int>(data.size());
    if (address > ax::STATUS_RETURN_LEVEL || end <= ax::STATUS_RETURN_LEVEL)
        return;
    Known& known = known_[id];
    known.statusLevel = data[static_cast<size_t>(ax::STATUS_RETURN_LEVEL - address)];
    if (address <= ax::RETURN_DELAY_TIME && end > ax::RETURN_DELAY_TIME)
        known.returnDelay = data[static_cast<size_t>(ax::RETURN_DELAY_TIME - address)] * kReturnDelayUnit;
    trace_.line("--", "", servo(id) + ": Status Return Level " + std::to_string(known.statusLevel) +
                              (known.returnDelay >= 0
                                   ? ", return delay " +
                                         std::to_string(static_cast<int>(known.returnDelay * 1e6)) +
                                         " us"
                                   : ""));
}

void SerialBus::forget(int id, const std::string& why)
{
    auto it = known_.find(id);
    if (it == known_.end() || it->second.statusLevel < 0)
        return;
    known_.erase(it);
    trace_.line("--", "", servo(id) + ": levels forgotten after " + why);
}

bool SerialBus::touchesConfig(int address, size_t count)
{
    for (int reg : kConfigRegisters)
        if (reg >= address && reg < address + static_cast<int>(count))
            return true;
    return false;
}

}  // namespace gateway
