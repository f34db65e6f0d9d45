#include "Server.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace sim {

namespace {

// One character of 8N1 at 115200 baud: ten bits.
constexpr double kCharacterTime = 10.0 / 115200.0;
constexpr double kSplitPause = 0.002;
const std::string kJunk = "#?\r\n";

}  // namespace

Server::Server(const Options& options, Pty& pty, Gateway& gateway, const Trace& trace)
    : options_(options), turn_(options), chaos_(static_cast<unsigned>(options.chaosSeed)),
      pty_(pty), gateway_(gateway), trace_(trace)
{
    // The default 50 us of timer slack on every paced wait would make the
    // line slower than a real one.
    if (options.pace)
        prctl(PR_SET_TIMERSLACK, 1UL);
    pty_.onRawRestored([this](const std::string& what) {
        this->trace("--", "", "a client set the terminal to " + what + "; made it raw again");
    });
}

int Server::run()
{
    while (!stopRequested && !hungUp_ && gateway_.bus().usable()) {
        if (waitForInput())
            readAvailable();
    }
    return gateway_.bus().usable() ? 0 : 1;
}

bool Server::waitForInput()
{
    // The bus line is watched for a hangup only; its input waits for the
    // next request, which drops it.
    bool busHungUp = false;
    bool ready = awaitClient(pty_, gateway_.bus().lineFd(), busHungUp);
    if (busHungUp)
        gateway_.bus().lineHungUp();
    return ready;
}

void Server::readAvailable()
{
    char chunk[256];
    ssize_t n = pty_.receive(chunk, sizeof chunk);
    if (n == 0)
        return;
    double now = monotonicNow();
    for (ssize_t i = 0; i < n && !hungUp_ && !stopRequested && gateway_.bus().usable(); ++i) {
        if (chunk[i] == '%')
            frameStart_ = now;
        if (reader_.feed(chunk[i]))
            handleFrame(reader_.frame());
        if (reader_.takeOverflows() > 0)
            trace("<-", "", "dropped a frame over " + std::to_string(FrameReader::kLimit) +
                                " characters without '&'");
    }
}

void Server::handleFrame(const std::string& frame)
{
    if (pty_.isOwnEcho(frame)) {
        trace("<-", frame, "no reply: this gateway's own reply, which the terminal echoed");
        return;
    }
    Request request;
    ParseResult parsed = parseRequest(frame, request);
    if (parsed != ParseResult::Ok) {
        trace("<-", frame, std::string("no reply: ") + describe(parsed));
        return;
    }
    // The request takes its time on a real line before the gateway has it all.
    if (options_.pace && !pauseUntil(frameStart_ + kCharacterTime * frame.size()))
        return;
    pickChaos();
    // An absent servo never sees the request; a sync write has no status to show it.
    bool absent = chaosAbsent_ && replyDataLength(request.instruction) > 0;
    if (options_.trace)
        trace("<-", frame, Gateway::describe(request) + (absent ? " (chaos: servo absent)" : ""));
    Reply reply = gateway_.handle(request);
    if (absent)
        reply = Reply{{DEVICE_TIMEOUT_BIT}, "status 80"};
    // A bus that went away, or bus work cut short by a stop, gets no reply
    // (it could only say the servo did not answer): the client sees its
    // line close.
    if (!gateway_.bus().usable() || stopRequested)
        return;
    ++answered_;
    // Before the reply: the client must not get its next request out first.
    if (options_.stallAfter == answered_)
        stallClientOutput();
    if (!turn_.silent) {
        std::string text = frame::encode(static_cast<uint8_t>(request.instruction),
                                         static_cast<uint8_t>(request.port), reply.data,
                                         turn_.badChecksum);
        if (options_.hangupInReply == answered_) {
            hangUpInReply(text);
            return;
        }
        if (sendReply(text))
            trace("->", text, reply.outcome);
    }
    if (options_.hangupAfter > 0 && answered_ >= options_.hangupAfter) {
        trace("--", "", "hanging up after " + std::to_string(answered_) + " requests");
        // Closing at once would discard the last reply along with the line.
        pty_.awaitDrained();
        pty_.close();
        hungUp_ = true;
    }
}

// Without --chaos every request gets the faults of the command line.
void Server::pickChaos()
{
    turn_ = options_;
    chaosAbsent_ = false;
    if (options_.chaosSeed < 0)
        return;
    unsigned roll = chaos_() % 100;
    const char* fault = "none";
    if (roll < 60) {
    } else if (roll < 65) {
        turn_.silent = true, fault = "silent";
    } else if (roll < 73) {
        turn_.delayMs = 1 + static_cast<int>(chaos_() % 150), fault = "delay";
    } else if (roll < 80) {
        chaosAbsent_ = true, fault = "servo absent";
    } else if (roll < 87) {
        turn_.badChecksum = true, fault = "bad checksum";
    } else if (roll < 94) {
        turn_.junk = true, fault = "junk";
    } else {
        turn_.split = true, fault = "split";
    }
    if (turn_.delayMs != options_.delayMs)
        trace("--", "", "chaos: delay " + std::to_string(turn_.delayMs) + " ms");
    else
        trace("--", "", std::string("chaos: ") + fault);
}

bool Server::sendReply(const std::string& text)
{
    if (turn_.delayMs > 0 && !pauseUntil(monotonicNow() + turn_.delayMs / 1000.0))
        return false;
    std::string out = turn_.junk ? kJunk + text : text;
    bool sent;
    if (options_.splitPauseMs > 0) {
        size_t half = out.size() / 2;
        sent = sendPart(out.substr(0, half)) &&
               pauseUntil(monotonicNow() + options_.splitPauseMs / 1000.0) &&
               sendPart(out.substr(half));
    } else {
        sent = sendPart(out);
    }
    if (!sent && !stopRequested)
        trace("->", text, "reply not delivered: the line does not take it");
    return sent;
}

bool Server::sendPart(const std::string& out)
{
    if (options_.pace || turn_.split)
        return writeReplyCharacters(out);
    return pty_.send(out);
}

// The line goes away while a reply is on it, as an unplugged adapter does.
void Server::hangUpInReply(const std::string& text)
{
    if (turn_.delayMs > 0 && !pauseUntil(monotonicNow() + turn_.delayMs / 1000.0))
        return;
    std::string half = text.substr(0, text.size() / 2);
    pty_.send(half);
    trace("--", "", "hanging up after " + half + ", half of reply " + std::to_string(answered_));
    pty_.awaitDrained();
    pty_.close();
    hungUp_ = true;
}

// As flow control or a USB endpoint that stops taking data leaves a line:
// the client's writes no longer go out. Flow is the terminal's own state, so
// any descriptor on its slave side can stop it.
void Server::stallClientOutput()
{
    int fd = open(pty_.slavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0 || tcflow(fd, TCOOFF) != 0)
        std::fprintf(stderr, "gateway-sim: cannot stop the line's output: %s\n",
                     std::strerror(errno));
    else
        trace("--", "", "client output stalled after " + std::to_string(answered_) + " requests");
    if (fd >= 0)
        close(fd);
}

// One character at a time: at the line's own pace, with pauses, or both.
bool Server::writeReplyCharacters(const std::string& out)
{
    double next = monotonicNow();
    for (size_t i = 0; i < out.size(); ++i) {
        if (options_.pace) {
            next += kCharacterTime;
            if (!pauseUntil(next))
                return false;
        }
        if (!pty_.send(&out[i], 1))
            return false;
        if (turn_.split && i + 1 < out.size()) {
            if (!pauseUntil(monotonicNow() + kSplitPause))
                return false;
            next = monotonicNow();
        }
    }
    return true;
}

void Server::trace(const char* arrow, const std::string& frame, const std::string& what) const
{
    trace_.line(arrow, frame, what);
}

}  // namespace sim
