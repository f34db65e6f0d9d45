// Dropping a reply that came after its exchange gave up.
#include "LateReplyDrop.h"

#include <errno.h>

namespace {

using namespace std::chrono_literals;

// A late reply is dropped if it starts within this long after its exchange
// gave up, or after the last character that came, ...
const term::Duration quietTime = 70ms;
// ... however long characters keep coming.
const term::Duration dropLimit = 150ms;

const char* const closedLine = "DevCommUsb: comm channel seems to be closed, try again?";

// Watches dropped characters for the end of a frame: '&' and two more.
class FrameEndWatch {
public:
    // True once a frame's end has gone by.
    bool feed(const char* chars, int count) {
        for (int i = 0; i < count; ++i) {
            if (chars[i] == '&')
                checksumLeft_ = 2;
            else if (checksumLeft_ > 0 && --checksumLeft_ == 0)
                ended_ = true;
        }
        return ended_;
    }

private:
    int checksumLeft_ = 0;
    bool ended_ = false;
};

}  // namespace

int LateReplyDrop::drop(int fd, ReceiveBuffer& received, Lost& lost) {
    expected_ = false;
    term::NonBlocking nonBlocking(fd);
    FrameEndWatch watch;
    bool ended = watch.feed(received.rest(), received.restSize());
    received.clear();
    term::Deadline quiet = term::Deadline::at(gaveUpAt_ + quietTime);
    const term::Deadline stopAt = term::Deadline::at(gaveUpAt_ + dropLimit);
    char chunk[256];
    int dropped = 0;
    for (;;) {
        const term::Got got = term::readNow(fd, chunk, sizeof chunk);
        if (got.end == term::Got::DATA) {
            dropped += static_cast<int>(got.count);
            ended = watch.feed(chunk, static_cast<int>(got.count));
            quiet = term::Deadline::after(quietTime);
            if (stopAt.passed())
                break;
            continue;
        }
        if (got.end == term::Got::END_OF_INPUT) {
            lost.endOfInput(closedLine);
            break;
        }
        if (got.end == term::Got::FAILED && got.error == EINTR)
            continue;
        if (got.end == term::Got::FAILED) {
            lost.failed(got.error);
            break;
        }
        if (ended)
            break;
        const term::Wait wait = term::waitFor(fd, POLLIN, stopAt.earlier(quiet));
        if (wait == term::Wait::FAILED)
            lost.failed(errno);
        if (wait != term::Wait::READY)
            break;
    }
    return dropped;
}
