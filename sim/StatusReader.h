// What servo-gateway makes of the bytes that come back for one instruction
// packet: first the echo of the packet, where the line has one, then the
// addressed servo's status packet with the data bytes due. Anything else
// that comes first ends the wait.
#ifndef GATEWAY_SIM_STATUSREADER_H
#define GATEWAY_SIM_STATUSREADER_H

#include "Protocol1.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

class StatusReader {
public:
    enum class State { Waiting, Done, Failed };

    // sent: the instruction packet; expected: the data bytes its status carries.
    StatusReader(const std::vector<uint8_t>& sent, size_t expected, bool echo);

    State feed(uint8_t byte);

    // Done: the servo's error flags and its data, expected bytes long (zeros
    // when a servo refusing a READ sent its error flags alone).
    int error() const { return error_; }
    const std::vector<uint8_t>& params() const { return params_; }
    // Failed: what was wrong.
    const std::string& why() const { return why_; }
    // Without echo: how many exact copies of the packet came back and were dropped.
    int echoes() const { return echoes_; }

private:
    State fail(const std::string& why);
    State accept(const p1::Packet& status);

    const std::vector<uint8_t>& sent_;
    int id_;
    size_t expected_;
    bool echo_;
    size_t echoed_ = 0;
    p1::PacketReader reader_;
    State state_ = State::Waiting;
    int error_ = 0;
    std::vector<uint8_t> params_;
    std::string why_;
    int echoes_ = 0;
};

}  // namespace sim

#endif
