/*
 * Pings the ids one by one and prints what answers, either at the rate the line already has or at
 * each rate of a fixed list. scanBus chooses between the two, and both go through sweep, which
 * prints a servo as soon as it is found and appends it to a list that later decides the exit
 * status. Servos go to standard output, progress and failures to standard error. Trying several
 * rates closes and reopens the caller's line, so it may be left at another rate than it came with.
 */
#include "BusScan.h"

#include "ControlTable.h"
#include "Models.h"
#include "StopSignals.h"

#include <cstdio>
#include <memory>
#include <string>

namespace gateway {

namespace {

// One answer, kept as a pair: an id that answers at two rates gives two entries and counts twice
// in the summary.
struct Found {
    int id;
    long baud;
};

// Every id once at the bus's rate; each servo found is told at once, with
// its rate when the scan tries several.
void sweep(SerialBus& bus, long baud, bool sayRate, std::vector<Found>& found)
{
    for (int id = 0; id <= p1::kMaxId && !stopRequested && bus.usable(); ++id) {
        int status = bus.probe(id);
        // Exactly these two bits are what a PING gives when bytes came but no readable status. The
        // timeout bit then skips the id below, so it never counts as found.
        if (status == (DEVICE_TIMEOUT_BIT | CHECKSUM_ERROR))
            std::fprintf(stderr, "servo-gateway: id %d answered, but unreadably: two servos may "
                         "share it\n", id);
        if (status & DEVICE_TIMEOUT_BIT)
            continue;
        // Entered before the read, so a servo that answers the PING but not the read still counts.
        found.push_back({id, baud});
        std::vector<uint8_t> table;
        bus.beginRequest();
        bool read = !(bus.read(id, ax::MODEL_NUMBER, ax::FIRMWARE_VERSION + 1, table) &
                      DEVICE_TIMEOUT_BIT);
        // Low byte first: 44 and 1 give 44 + 256 = 300. The -1 is never printed, as the branch for
        // a failed read comes first.
        int model = read ? table[0] | (table[1] << 8) : -1;
        std::string servo = "servo " + std::to_string(id);
        if (sayRate)
            servo += " at " + std::to_string(baud) + " baud";
        if (!read)
            std::printf("%s\n", servo.c_str());
        else if (sayRate)
            std::printf("%s: model %d (%s), firmware %d\n", servo.c_str(), model,
                        ax::modelName(model).c_str(), table[2]);
        else
            std::printf("%s: model %d, firmware %d\n", servo.c_str(), model, table[2]);
        std::fflush(stdout);
    }
}

std::string rateList()
{
    std::string text;
    for (long baud : scanRates())
        text += (text.empty() ? "" : ", ") + std::to_string(baud);
    return text;
}

void summarise(const std::vector<Found>& found)
{
    std::string text;
    for (const Found& f : found)
        text += (text.empty() ? "" : ", ") + std::to_string(f.id) + " at " + std::to_string(f.baud) +
                " baud";
    std::printf("Found %zu servo%s: %s.\n", found.size(), found.size() == 1 ? "" : "s", text.c_str());
    std::fflush(stdout);
}

// The line is opened afresh at each rate, with the echo learnt at the first.
// A rate the line will not take is skipped, unless the line will not open
// at the first rate either: then it is gone.
int scanAllRates(BusLine& line, SerialBus& first, const Trace& trace)
{
    std::vector<Found> found;
    const std::string path = line.path();
    // Copied now, since line.baud() changes with each open that succeeds.
    const long home = line.baud();
    for (long baud : scanRates()) {
        if (stopRequested)
            break;
        // Stays empty when the line is already at this rate, and first is used. Otherwise it ends
        // with this turn of the loop, before the line is closed for the next rate.
        std::unique_ptr<SerialBus> bus;
        if (baud != line.baud()) {
            // Closing gives the saved settings back, so the next open saves the line's own
            // settings and not those of the last rate tried.
            line.close();
            std::string error;
            if (!line.open(path, baud, error)) {
                std::string again;
                if (!line.open(path, home, again)) {
                    std::fprintf(stderr, "servo-gateway: %s\n", again.c_str());
                    return 1;
                }
                std::fprintf(stderr, "servo-gateway: %s; that rate is skipped\n", error.c_str());
                continue;
            }
            bus = std::make_unique<SerialBus>(line, trace, first.echoes());
            char what[160];
            std::snprintf(what, sizeof what, "bus %s at %ld baud, adapter latency %.0f ms (%s)",
                          path.c_str(), baud, line.latency() * 1000, line.latencySource().c_str());
            trace.line("--", "", what);
        }
        std::fprintf(stderr, "servo-gateway: scanning ids 0 to %d at %ld baud\n", p1::kMaxId, baud);
        sweep(bus ? *bus : first, baud, true, found);
        // The exit status is 1 even if servos were found before the line went; they have been
        // printed, but get no summary.
        if (line.gone())
            return 1;
    }
    if (found.empty()) {
        // Stopped part of the way, it has not tried them all.
        if (!stopRequested)
            std::fprintf(stderr, "servo-gateway: no servo answered on %s at any rate tried (%s "
                         "baud)\n", path.c_str(), rateList().c_str());
        return 1;
    }
    // A scan stopped part of the way still sums up what it found, and returns 0.
    summarise(found);
    return 0;
}

}  // namespace

const std::vector<long>& scanRates()
{
    static const std::vector<long> rates = {1000000, 500000, 400000, 250000, 200000,
                                            117647,  57600,  19200,  9600};
    return rates;
}

int scanBus(BusLine& line, SerialBus& bus, const BusOptions& options, const Trace& trace)
{
    if (!options.baudGiven)
        return scanAllRates(line, bus, trace);
    std::vector<Found> found;
    sweep(bus, line.baud(), false, found);
    // Checked before found, so a line lost part of the way fails the scan whatever had answered.
    if (!bus.usable())
        return 1;
    if (found.empty())
        std::fprintf(stderr, "servo-gateway: no servo answered on %s at %ld baud; try another "
                     "--baud (57600, 115200, 1000000 are common)\n",
                     line.path().c_str(), line.baud());
    return found.empty() ? 1 : 0;
}

}  // namespace gateway
