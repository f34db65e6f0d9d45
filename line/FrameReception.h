// One reply frame collected from the line into the caller's buffer:
// whatever comes before its '%' skipped, its body up to '&' within the
// reply limit, the two checksum characters taken as they come. A frame
// queued behind it makes it count for none; the line ending anywhere in it
// makes the line unusable.
#ifndef SERVO_LINE_FRAMERECEPTION_H
#define SERVO_LINE_FRAMERECEPTION_H

#include "DevCommUsb.h"
#include "Lost.h"
#include "ReceiveBuffer.h"

class FrameReception {
public:
    // Reads fd through buffer until the deadline or the reply timer's
    // expiry; a line found unusable is told in lost, anything else is said.
    FrameReception(int fd, ReceiveBuffer& buffer, const term::Deadline& deadline, Lost& lost,
                   LineObservers& told);

    // reply holds replyLimit + 1 characters.
    Exchange collect(char* reply, int replyLimit);

    // What came: every character from the frame's '%' on, and what was
    // skipped before it (the first recordedCharacters, and how many).
    const std::string& frame() const { return frame_; }
    const std::string& skipped() const { return skipped_; }
    long skippedCount() const { return skippedCount_; }

private:
    enum class Read { CHAR, END_OF_INPUT, EXPIRED, FAILED };

    Read next(char* c);
    Exchange failedRead(Read result, const char* closedWords);
    Exchange huntStart();
    Exchange readBody();
    Exchange readChecksum();
    void checkSize();
    bool alone();
    Exchange invalid(const char* why);

    int fd_;
    ReceiveBuffer& buffer_;
    const term::Deadline& deadline_;
    Lost& lost_;
    LineObservers& told_;
    std::string frame_;
    std::string skipped_;
    long skippedCount_ = 0;
    char* reply_ = nullptr;
    int bodyLimit_ = 0;
    int length_ = 0;
};

#endif
