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

}  // namespace

void LateReplyDrop::FrameEndWatch::feed(const char* chars, int count) {
    for (int i = 0; i < count; ++i) {
        if (chars[i] == '&')
            checksumLeft = 2;
        else if (checksumLeft > 0 && --checksumLeft == 0)
            ended = true;
    }
}

// The characters a record keeps, and the count of them all.
void LateReplyDrop::keep(const char* chars, int count) {
    const size_t room = recordedCharacters - std::min(recordedCharacters, record_.chars.size());
    record_.chars.append(chars, std::min(room, static_cast<size_t>(count)));
    record_.count += count;
    watch_.feed(chars, count);
}

void LateReplyDrop::begin(ReceiveBuffer& received) {
    looking_ = true;
    record_ = DropRecord{};
    record_.from = term::now();
    watch_ = FrameEndWatch{};
    cameMeanwhile_ = 0;
    keep(received.rest(), received.restSize());
    received.clear();
    quiet_ = term::Deadline::at(gaveUpAt_ + quietTime);
    stopAt_ = term::Deadline::at(gaveUpAt_ + dropLimit);
}

bool LateReplyDrop::end() {
    expected_ = looking_ = false;
    record_.to = term::now();
    return true;
}

bool LateReplyDrop::look(int fd, ReceiveBuffer& received, Lost& lost, term::Duration& wait) {
    if (!looking_)
        begin(received);
    term::NonBlocking nonBlocking(fd);
    char chunk[256];
    for (;;) {
        const term::Got got = term::readNow(fd, chunk, sizeof chunk);
        if (got.end == term::Got::DATA) {
            cameMeanwhile_ += static_cast<int>(got.count);
            keep(chunk, static_cast<int>(got.count));
            quiet_ = term::Deadline::after(quietTime);
            if (stopAt_.passed())
                return end();
            continue;
        }
        if (got.end == term::Got::END_OF_INPUT) {
            lost.endOfInput(closedLine);
            return end();
        }
        if (got.end == term::Got::FAILED && got.error == EINTR)
            continue;
        if (got.end == term::Got::FAILED) {
            lost.failed(got.error);
            return end();
        }
        break;  // nothing more there now
    }
    const term::Deadline next = stopAt_.earlier(quiet_);
    if (watch_.ended || next.passed())
        return end();
    wait = next.left();
    return false;
}

void LateReplyDrop::drop(int fd, ReceiveBuffer& received, Lost& lost) {
    term::Duration wait{};
    while (!look(fd, received, lost, wait)) {
        const term::Wait waited = term::waitFor(fd, POLLIN, term::Deadline::after(wait));
        if (waited == term::Wait::FAILED) {
            lost.failed(errno);
            end();
            return;
        }
    }
}
