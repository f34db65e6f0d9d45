#include "BusServer.h"

#include "BusOverlap.h"
#include "Gateway.h"
#include "Terminal.h"

#include <sys/prctl.h>
#include <unistd.h>

namespace sim {

using gateway::awaitClient;
using gateway::sleepUntil;
using gateway::stopRequested;

namespace {

using namespace std::chrono_literals;

// A timed sleep can overshoot by tens of microseconds, as long as a whole
// byte at 1 Mbps: the last stretch of a wait is spent on the clock instead.
constexpr term::Duration kSpinStretch = 150us;
// Ten bits a byte: start, eight data bits, stop.
constexpr double kBitsPerByte = 10;
// No two servos react to the end of an instruction to the bit alike: each
// further servo that answers it starts this many bits after the one before.
constexpr double kSkewBits = 3.5;

}  // namespace

BusServer::BusServer(const BusSimOptions& options, gateway::Pty& pty, BusDevice& device,
                     const gateway::Trace& trace, gateway::SideInput& side)
    : options_(options), pty_(pty), device_(device), trace_(trace), side_(side)
{
    prctl(PR_SET_TIMERSLACK, 1UL);
    pty_.onRawRestored([this](const std::string& what) {
        trace_.line("--", "", "a client set the terminal to " + what + "; made it raw again");
    });
}

int BusServer::run()
{
    while (!stopRequested) {
        if (waitForInput())
            readAvailable();
    }
    return 0;
}

bool BusServer::waitForInput()
{
    bool unused = false, sideReady = false;
    bool ready = awaitClient(pty_, -1, unused, term::Deadline::never(), side_.fd(), &sideReady);
    if (sideReady)
        side_.readable();
    return ready;
}

void BusServer::readAvailable()
{
    char chunk[512];
    ssize_t n = pty_.receive(chunk, sizeof chunk);
    if (n == 0)
        return;
    term::Instant now = term::now();
    // A one-wire bus: the sender hears its own bytes as they go out.
    if (options_.echo)
        pty_.send(chunk, static_cast<size_t>(n));
    for (ssize_t i = 0; i < n && !stopRequested; ++i) {
        if (!reader_.inPacket())
            packetStart_ = now;
        p1::PacketReader::Event event = reader_.feed(static_cast<uint8_t>(chunk[i]));
        if (event == p1::PacketReader::Event::Packet)
            handlePacket(reader_.packet(), true, reader_.raw());
        else if (event == p1::PacketReader::Event::BadChecksum)
            handlePacket(reader_.packet(), false, reader_.raw());
        else if (event == p1::PacketReader::Event::BadLength)
            trace_.line("<-", p1::hex(reader_.raw()), "dropped: length below 2");
    }
}

void BusServer::handlePacket(const p1::Packet& packet, bool intact, const std::vector<uint8_t>& raw)
{
    if (pty_.isOwnEcho(std::string(raw.begin(), raw.end()))) {
        trace_.line("<-", p1::hex(raw), "dropped: this bus's own bytes, which the terminal echoed");
        return;
    }
    // An echo with control characters shown as ^X, or CR turned into NL, is
    // not what was sent, and rarely a packet whose checksum holds.
    if (!intact && pty_.echoedLately()) {
        trace_.line("<-", p1::hex(raw), "dropped: a broken packet while the terminal echoed, "
                    "taken for this bus's own bytes");
        return;
    }
    // The bus runs at the rate the client set its end of the line to.
    double rate = lineRateNow();
    double byteTime = kBitsPerByte / rate;
    // The instruction is all there only once its last byte has crossed the bus.
    term::Instant instructionEnd =
        packetStart_ + term::seconds(byteTime * static_cast<double>(raw.size()));
    if (options_.pace && !waitPrecisely(instructionEnd))
        return;
    BusAnswer answer = device_.answer(packet, intact, rate);
    trace_.line("<-", p1::hex(raw), (intact ? "" : "bad checksum: ") + answer.meaning);
    if (!answer.replies()) {
        trace_.line("--", "", answer.outcome);
        return;
    }
    if (options_.silent) {
        trace_.line("--", "", "no status: --silent");
        return;
    }
    sendStatuses(answer, options_.pace ? instructionEnd : term::now(), rate);
}

// On Linux the master side of a pseudo-terminal carries the slave's
// settings, so the rate a client set is read here.
double BusServer::lineRateNow() const
{
    long rate = term::rate(pty_.master());
    return rate > 0 ? static_cast<double>(rate) : static_cast<double>(options_.baud);
}

// Each status goes out after its servo's return delay; those of servos that
// share an id overlap on the wire, and what goes out is what a receiver
// makes of them. With --pace a packet goes out whole at the moment its last
// byte would have crossed the bus: an adapter hands bytes on in blocks anyway.
void BusServer::sendStatuses(const BusAnswer& answer, term::Instant instructionEnd, double rate)
{
    double bitTime = 1.0 / rate;
    std::vector<Transmission> sent;
    for (const ServoStatus& status : answer.statuses) {
        std::vector<uint8_t> packet = status.packet;
        if (options_.badChecksum)
            packet.back() = static_cast<uint8_t>(packet.back() + 1);
        double skew = kSkewBits * bitTime * static_cast<double>(sent.size());
        sent.push_back({status.returnDelay + skew, packet});
    }
    bool overlap = sent.size() > 1;
    if (overlap)
        trace_.line("--", "", answer.outcome);
    for (const Burst& burst : overlapOnWire(sent, bitTime)) {
        double after = burst.start;
        if (options_.pace)
            after += kBitsPerByte * bitTime * static_cast<double>(burst.bytes.size());
        term::Instant ready = instructionEnd + term::seconds(after);
        if (!waitPrecisely(ready))
            return;
        std::string hex = p1::hex(burst.bytes);
        if (!pty_.send(reinterpret_cast<const char*>(burst.bytes.data()), burst.bytes.size()))
            trace_.line("->", hex, "not delivered: the line does not take it");
        else
            trace_.line("->", hex, overlap ? "what the bus carries of them" : answer.outcome);
    }
}

bool BusServer::waitPrecisely(term::Instant until) const
{
    if (!sleepUntil(term::Deadline::at(until - kSpinStretch)))
        return false;
    while (term::now() < until)
        if (stopRequested)
            return false;
    return true;
}

}  // namespace sim
