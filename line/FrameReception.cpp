// Frame reception: '%', body, '&', checksum, from what the line brings
// within the exchange's deadline.
#include "FrameReception.h"

namespace {

const char* const closedLine = "DevCommUsb: comm channel seems to be closed, try again?";
const char* const closedInBody =
    "DevCommUsb: comm channel seems to be closed => INVALID PACKET READ";

// The reply timer's expiry ends a wait for the reply.
bool replyTimerExpired() { return alarmOn; }
const term::Signals replyTimer = {nullptr, replyTimerExpired};

}  // namespace

FrameReception::FrameReception(int fd, ReceiveBuffer& buffer, const term::Deadline& deadline,
                               Lost& lost, LineObservers& told)
    : fd_(fd), buffer_(buffer), deadline_(deadline), lost_(lost), told_(told) {}

Exchange FrameReception::collect(char* reply, int replyLimit) {
    reply_ = reply;
    bodyLimit_ = replyLimit - 2;
    length_ = 0;
    Exchange outcome = huntStart();
    if (outcome == Exchange::REPLY)
        outcome = readBody();
    if (outcome == Exchange::REPLY)
        outcome = readChecksum();
    if (outcome == Exchange::REPLY)
        checkSize();
    return outcome;
}

// One character from the buffer, refilled by one read of whatever is
// waiting. A read that fails once the timer expired is its interruption.
FrameReception::Read FrameReception::next(char* c) {
    if (buffer_.empty()) {
        const term::Got got = buffer_.fill(fd_, deadline_, replyTimer);
        switch (got.end) {
        case term::Got::DATA:
            break;
        case term::Got::END_OF_INPUT:
            return Read::END_OF_INPUT;
        case term::Got::FAILED:
            if (alarmOn)
                return Read::EXPIRED;
            lost_.failed(got.error);
            return Read::FAILED;
        default:
            return Read::EXPIRED;
        }
    }
    *c = buffer_.take();
    // The hunt ends at the first '%': from there on everything is the frame's.
    if (!frame_.empty() || *c == '%') {
        frame_ += *c;
    } else {
        if (skipped_.size() < recordedCharacters)
            skipped_ += *c;
        ++skippedCount_;
    }
    return Read::CHAR;
}

// What a read that brought no character means.
Exchange FrameReception::failedRead(Read result, const char* closedWords) {
    if (result == Read::EXPIRED)
        return Exchange::TIMED_OUT;
    if (result == Read::END_OF_INPUT)
        lost_.endOfInput(closedWords);
    return Exchange::LINE_GONE;
}

Exchange FrameReception::huntStart() {
    char c;
    for (;;) {
        Read result = next(&c);
        if (result != Read::CHAR)
            return failedRead(result, closedLine);
        if (c == '%')
            break;
    }
    reply_[0] = '%';
    length_ = 1;
    return Exchange::REPLY;
}

Exchange FrameReception::readBody() {
    char c;
    for (;;) {
        if (length_ >= bodyLimit_)
            return invalid("frame size exceeds maximum allowed for the asked instruction");
        Read result = next(&c);
        if (result != Read::CHAR)
            return failedRead(result, closedInBody);
        if (c == '%')
            return invalid("invalid start of frame read");
        if (c == '&')
            break;
        reply_[length_++] = c;
    }
    reply_[length_++] = '&';
    return Exchange::REPLY;
}

Exchange FrameReception::readChecksum() {
    for (int i = 0; i < 2; ++i) {
        char c;
        Read result = next(&c);
        if (result != Read::CHAR)
            return failedRead(result, closedLine);
        // Judged before the frame is complete in the caller's buffer, which
        // a failed exchange never fills.
        if (i == 1 && !alone())
            return Exchange::REJECTED;
        reply_[length_++] = c;
    }
    reply_[length_] = '\0';
    return Exchange::REPLY;
}

// Taken as it is, but said.
void FrameReception::checkSize() {
    if (length_ % 2 != 0 || length_ < bodyLimit_) {
        told_.report(Trouble::NOTE, -1, "DevCommUsb: frame: %s", reply_);
        told_.report(Trouble::NOTE, -1, "DevCommUsb: invalid frame size %d", length_);
    }
}

// A gateway sends one frame per request. Another frame already there behind
// this one means replies are queued: this one may answer an earlier request
// that gave up, so it counts for none.
bool FrameReception::alone() {
    if (!buffer_.restHolds('%'))
        return true;
    told_.report(Trouble::LATE_REPLY, -1,
                 "DevCommUsb: frames queued behind the reply, which may not be this request's"
                 " => INVALID PACKET READ");
    return false;
}

Exchange FrameReception::invalid(const char* why) {
    told_.report(Trouble::BAD_REPLY, -1, "DevCommUsb: %s => INVALID PACKET READ", why);
    return Exchange::REJECTED;
}
