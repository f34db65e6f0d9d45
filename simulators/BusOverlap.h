// What a servo bus carries when several servos send at once, as a UART on
// it receives it. The bus is one wire, high when idle: where any sender
// drives it low it is low. The receiver frames a byte from each falling edge
// after the line was high, samples every bit in its middle, and hands on a
// byte whose stop bit reads low as 0, as Linux does for a framing error in
// raw mode.
#ifndef SERVO_SIMULATORS_BUSOVERLAP_H
#define SERVO_SIMULATORS_BUSOVERLAP_H

#include <cstdint>
#include <vector>

namespace sim {

// Bytes sent back to back, 8N1, the first starting at `start` seconds.
struct Transmission {
    double start;
    std::vector<uint8_t> bytes;
};

// Bytes as received, from `start` on: one burst for each stretch of time in
// which one transmission or several overlapping ones were on the wire.
struct Burst {
    double start;
    std::vector<uint8_t> bytes;
};

// bitTime: seconds a bit. A transmission that overlaps no other comes
// through as it was sent; bursts come in time order.
std::vector<Burst> overlapOnWire(const std::vector<Transmission>& sent, double bitTime);

}  // namespace sim

#endif
