// What servo-gateway makes of the bytes that come back for one instruction
// packet: first the echo of the packet, where the line has one, then the
// addressed servo's status packet with the data bytes due. Other servos'
// statuses and late ones that the ledger of owed statuses accounts for are
// dropped on the way; anything else that comes first ends the wait.
#ifndef SERVO_GATEWAY_STATUSREADER_H
#define SERVO_GATEWAY_STATUSREADER_H

#include "OwedStatuses.h"
#include "Protocol1.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace gateway {

// The servo's error flags in a status packet: bit 7 is the gateway's own.
int servoFlags(const p1::Packet& status);
// Whether a packet that came is the line's echo of the one sent: a copy of
// it, of any instruction but a PING, whose status a servo in voltage alarm
// sends byte for byte as the PING.
bool isCopyOf(const std::vector<uint8_t>& raw, const std::vector<uint8_t>& sent);

// A status packet that was not the answer awaited, and was dropped.
struct Dropped {
    int id;
    size_t length;   // data bytes
    int error;
    OwedStatuses::Fit fit;
    // A copy of the packet just sent, not of a PING: the line's echo,
    // whatever was learnt of it, and no status.
    bool copy = false;
};

class StatusReader {
public:
    enum class State { Waiting, Done, Failed };

    // sent: the instruction packet; expected: the data bytes its status
    // carries; echo: the line hears the packet itself first. owed is kept up
    // to date with every status that comes.
    StatusReader(const std::vector<uint8_t>& sent, size_t expected, bool echo, OwedStatuses& owed);

    State feed(uint8_t byte);

    // Done: the servo's error flags, and its data: the expected bytes, or
    // none when a servo refusing a READ sent its error flags alone.
    int error() const { return error_; }
    const std::vector<uint8_t>& params() const { return params_; }
    // Failed: what was wrong.
    const std::string& why() const { return why_; }
    // Statuses that were not the answer and were dropped, in order.
    const std::vector<Dropped>& dropped() const { return dropped_; }
    // The packet reader, for going on with a packet begun when the wait ended.
    const p1::PacketReader& packets() const { return reader_; }
    // Whether something came after the echo that was no whole status: an
    // answer cut short, broken, or garbled by another sender at once.
    bool garbled() const { return broken_ || loose_ > 0 || reader_.inPacket(); }

private:
    State fail(const std::string& why);
    State judge(const p1::Packet& status);

    const std::vector<uint8_t>& sent_;
    int id_;
    size_t expected_;
    bool echo_;
    OwedStatuses& owed_;
    size_t echoed_ = 0;
    p1::PacketReader reader_;
    // Bytes fed to reader_ that no whole packet took, and whether a packet
    // broke or did not fit.
    size_t loose_ = 0;
    bool broken_ = false;
    State state_ = State::Waiting;
    int error_ = 0;
    std::vector<uint8_t> params_;
    std::string why_;
    std::vector<Dropped> dropped_;
};

}  // namespace gateway

#endif
