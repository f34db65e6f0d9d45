#include "BusServer.h"

#include "Gateway.h"

#include <sys/prctl.h>
#include <unistd.h>

namespace sim {

using gateway::awaitClient;
using gateway::monotonicNow;
using gateway::pauseUntil;
using gateway::stopRequested;

namespace {

// A timed sleep can overshoot by tens of microseconds, as long as a whole
// byte at 1 Mbps: the last stretch of a wait is spent on the clock instead.
constexpr double kSpinStretch = 150e-6;

}  // namespace

BusServer::BusServer(const BusSimOptions& options, gateway::Pty& pty, BusDevice& device,
                     const gateway::Trace& trace)
    : options_(options), pty_(pty), device_(device), trace_(trace),
      byteTime_(10.0 / static_cast<double>(options.baud))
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
    bool unused = false;
    return awaitClient(pty_, -1, unused);
}

void BusServer::readAvailable()
{
    char chunk[512];
    ssize_t n = pty_.receive(chunk, sizeof chunk);
    if (n == 0)
        return;
    double now = monotonicNow();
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
    // The instruction is all there only once its last byte has crossed the bus.
    double instructionEnd = packetStart_ + byteTime_ * static_cast<double>(raw.size());
    if (options_.pace && !waitPrecisely(instructionEnd))
        return;
    BusAnswer answer = device_.answer(packet, intact);
    trace_.line("<-", p1::hex(raw), (intact ? "" : "bad checksum: ") + answer.meaning);
    if (!answer.replies) {
        trace_.line("--", "", answer.outcome);
        return;
    }
    if (options_.silent) {
        trace_.line("--", "", "no status: --silent");
        return;
    }
    sendStatus(answer, options_.pace ? instructionEnd : monotonicNow());
}

// The whole packet goes out at the moment its last byte would have crossed
// the bus: an adapter hands bytes on in blocks anyway.
void BusServer::sendStatus(const BusAnswer& answer, double instructionEnd)
{
    std::vector<uint8_t> packet = answer.packet;
    if (options_.badChecksum)
        packet.back() = static_cast<uint8_t>(packet.back() + 1);
    double ready = instructionEnd + answer.returnDelay;
    if (options_.pace)
        ready += byteTime_ * static_cast<double>(packet.size());
    if (!waitPrecisely(ready))
        return;
    if (pty_.send(reinterpret_cast<const char*>(packet.data()), packet.size()))
        trace_.line("->", p1::hex(packet), answer.outcome);
    else
        trace_.line("->", p1::hex(packet), "not delivered: the line does not take it");
}

bool BusServer::waitPrecisely(double until) const
{
    if (!pauseUntil(until - kSpinStretch))
        return false;
    while (monotonicNow() < until)
        if (stopRequested)
            return false;
    return true;
}

}  // namespace sim
