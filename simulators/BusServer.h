// servo-bus-sim's loop: bytes from the terminal in, instruction packets found
// in them, status packets out at the servo's time, with the faults asked for.
#ifndef SERVO_SIMULATORS_BUSSERVER_H
#define SERVO_SIMULATORS_BUSSERVER_H

#include "BusDevice.h"
#include "BusSimOptions.h"
#include "Gateway.h"

namespace sim {

class BusServer {
public:
    // side: read too, between packets (a hand turning a servo).
    BusServer(const BusSimOptions& options, gateway::Pty& pty, BusDevice& device,
              const gateway::Trace& trace, gateway::SideInput& side);

    // Serves until a stop request; returns the exit status.
    int run();

private:
    bool waitForInput();
    void readAvailable();
    void handlePacket(const p1::Packet& packet, bool intact, const std::vector<uint8_t>& raw);
    double lineRateNow() const;
    void sendStatuses(const BusAnswer& answer, term::Instant instructionEnd, double rate);
    bool waitPrecisely(term::Instant until) const;

    const BusSimOptions& options_;
    gateway::Pty& pty_;
    BusDevice& device_;
    const gateway::Trace& trace_;
    gateway::SideInput& side_;
    p1::PacketReader reader_;
    term::Instant packetStart_;   // when the current packet's first bytes came in
};

}  // namespace sim

#endif
