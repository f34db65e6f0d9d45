// Dropping a reply that came after its exchange gave up.
#include "LateReplyDrop.h"

#include <errno.h>

#include <algorithm>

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

// The characters a record keeps, and the count of them all.
void record(DropRecord& dropped, const char* chars, int count) {
    const size_t room = recordedCharacters - std::min(recordedCharacters, dropped.chars.size());
    dropped.chars.append(chars, std::min(room, static_cast<size_t>(count)));
    dropped.count += count;
}

}  // namespace

DropRecord LateReplyDrop::drop(int fd, ReceiveBuffer& received, int& cameMeanwhile, Lost& lost) {
    expected_ = false;
    DropRecord dropped;
    dropped.from = term::now();
    term::NonBlocking nonBlocking(fd);
    FrameEndWatch watch;
    bool ended = watch.feed(received.rest(), received.restSize());
    record(dropped, received.rest(), received.restSize());
    received.clear();
    term::Deadline quiet = term::Deadline::at(gaveUpAt_ + quietTime);
    const term::Deadline stopAt = term::Deadline::at(gaveUpAt_ + dropLimit);
    char chunk[256];
    cameMeanwhile = 0;
    for (;;) {
        const term::Got got = term::readNow(fd, chunk, sizeof chunk);
        if (got.end == term::Got::DATA) {
            cameMeanwhile += static_cast<int>(got.count);
            record(dropped, chunk, static_cast<int>(got.count));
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
    dropped.to = term::now();
    return dropped;
}
