/*
 * Takes the bytes that follow a sent packet one at a time and decides whether they hold its
 * answer. feed matches the echo first, then fills the packet reader, and judge settles each whole
 * packet that is no copy with the ledger, whose verdict takes it, drops it or fails the wait. Done
 * and Failed are final: later bytes change nothing.
 */
#include "StatusReader.h"

#include "StatusFlags.h"

#include <algorithm>

namespace gateway {

int servoFlags(const p1::Packet& status)
{
    return status.code & ~DEVICE_TIMEOUT_BIT;
}

bool isCopyOf(const std::vector<uint8_t>& raw, const std::vector<uint8_t>& sent)
{
    return raw == sent && sent.size() > 4 && sent[4] != p1::kPing;
}

StatusReader::StatusReader(const std::vector<uint8_t>& sent, size_t expected, bool echo,
                           OwedStatuses& owed)
    : sent_(sent), id_(sent.size() > 2 ? sent[2] : -1), expected_(expected), echo_(echo), owed_(owed)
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
    ++loose_;
    p1::PacketReader::Event event = reader_.feed(byte);
    if (event == p1::PacketReader::Event::None)
        return state_;
    if (event == p1::PacketReader::Event::Packet) {
        // Bytes the reader passed over stay counted: 2 of them before a 6-byte status leave 8 - 6
        // = 2, so garbled() still reports them.
        loose_ -= std::min(loose_, reader_.raw().size());
        return judge(reader_.packet());
    }
    broken_ = true;
    // A damaged packet with the header this servo's answer would have is
    // taken to be that answer, broken: it is no longer awaited.
    const p1::Packet& damaged = reader_.packet();
    if (event == p1::PacketReader::Event::BadChecksum && damaged.id == id_ &&
        damaged.params.size() == expected_)
        owed_.answered(id_, expected_);
    return fail(p1::describe(event));
}

StatusReader::State StatusReader::judge(const p1::Packet& status)
{
    int flags = servoFlags(status);
    size_t length = status.params.size();
    // Tested before the ledger is asked, since an echo must not settle a status that is owed.
    if (isCopyOf(reader_.raw(), sent_)) {
        dropped_.push_back({status.id, length, flags, OwedStatuses::Fit::Unfit, true});
        return state_;
    }
    if (status.id != id_) {
        dropped_.push_back({status.id, length, flags, owed_.settle(status.id, length, flags, -1)});
        return state_;
    }
    OwedStatuses::Fit fit = owed_.settle(id_, length, flags, static_cast<int>(expected_));
    // The packet was whole and has left loose_, so broken_ has to be set for garbled() to report
    // it.
    if (fit == OwedStatuses::Fit::Unfit) {
        broken_ = true;
        return fail(std::to_string(length) + " data bytes where " + std::to_string(expected_) +
                    " were due");
    }
    // The right servo and a plausible length are not enough: the ledger may put this status down
    // to an earlier packet, and then the wait goes on.
    if (fit != OwedStatuses::Fit::Take) {
        dropped_.push_back({status.id, length, flags, fit});
        return state_;
    }
    error_ = flags;
    params_ = status.params;
    return state_ = State::Done;
}

}  // namespace gateway
