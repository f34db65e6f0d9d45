/*
 * Takes the bytes that come back one at a time until it settles on Done or Failed. feed() first
 * matches the echo byte by byte, then lets the packet reader gather a status, which accept()
 * checks for sender and size. Once the state has left Waiting it never changes, so later bytes are
 * ignored.
 */
#include "StatusReader.h"

#include "Bus.h"

namespace sim {

// sent is held by reference and must outlive this object. A packet under three bytes gives id -1,
// which no id byte can equal.
StatusReader::StatusReader(const std::vector<uint8_t>& sent, size_t expected, bool echo)
    : sent_(sent), id_(sent.size() > 2 ? sent[2] : -1), expected_(expected), echo_(echo)
{
}

StatusReader::State StatusReader::fail(const std::string& why)
{
    why_ = why;
    return state_ = State::Failed;
}

StatusReader::State StatusReader::feed(uint8_t byte)
{
    if (state_ != State::Waiting)
        return state_;
    if (echo_ && echoed_ < sent_.size()) {
        if (byte != sent_[echoed_++])
            return fail("the echo differs from what was sent");
        return state_;
    }
    p1::PacketReader::Event event = reader_.feed(byte);
    if (event == p1::PacketReader::Event::None)
        return state_;
    if (event != p1::PacketReader::Event::Packet)
        return fail(p1::describe(event));
    // Read as a status, the line's own echo would give a wrong value.
    if (!echo_ && reader_.raw() == sent_) {
        ++echoes_;
        return state_;
    }
    return accept(reader_.packet());
}

StatusReader::State StatusReader::accept(const p1::Packet& status)
{
    if (status.id != id_)
        return fail("a status packet from servo " + std::to_string(status.id) + ", not " +
                    std::to_string(id_));
    // Bit 7 is the gateway's own: no servo answered.
    int error = status.code & ~kNoAnswer;
    // With 2 bytes due, an empty status with an error flag passes and is padded to 0, 0 below; bit
    // 7 alone does not count.
    bool errorOnly = status.params.empty() && error != 0;
    if (status.params.size() != expected_ && !errorOnly)
        return fail(std::to_string(status.params.size()) + " data bytes where " +
                    std::to_string(expected_) + " were due");
    error_ = error;
    params_ = status.params;
    params_.resize(expected_, 0);
    return state_ = State::Done;
}

}  // namespace sim
