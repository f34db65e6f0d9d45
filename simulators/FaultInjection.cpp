#include "FaultInjection.h"

#include "Gateway.h"
#include "GatewayFrame.h"
#include "StatusFlags.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace sim {

using gateway::sleepUntil;

namespace {

using namespace std::chrono_literals;

// One character of 8N1 at 115200 baud: ten bits.
constexpr term::Duration kCharacterTime = 1000000000ns * 10 / 115200;
constexpr term::Duration kSplitPause = 2ms;
const std::string kJunk = "#?\r\n";

// False when a stop was requested meanwhile.
bool pauseFor(int millis)
{
    return sleepUntil(term::Deadline::after(std::chrono::milliseconds(millis)));
}

}  // namespace

FaultInjection::FaultInjection(const FaultOptions& options, gateway::Delivery& inner,
                               gateway::Pty& pty, const gateway::Trace& trace)
    : options_(options), turn_(options), chaos_(static_cast<unsigned>(options.chaosSeed)),
      inner_(inner), pty_(pty), trace_(trace)
{
    // The default 50 us of timer slack on every paced wait would make the
    // line slower than a real one.
    if (options.pace)
        prctl(PR_SET_TIMERSLACK, 1UL);
}

bool FaultInjection::beforeHandling(const gateway::Request& request, size_t length,
                                    term::Instant arrived, std::string& note)
{
    // The request takes its time on a real line before the gateway has it all.
    const term::Duration onTheLine = kCharacterTime * static_cast<term::Duration::rep>(length);
    if (options_.pace && !sleepUntil(term::Deadline::at(arrived + onTheLine)))
        return false;
    pickChaos();
    // An absent servo never sees the request; a sync write has no status to show it.
    absent_ = chaosAbsent_ && gateway::replyDataLength(request.instruction) > 0;
    if (absent_)
        note += " (chaos: servo absent)";
    return inner_.beforeHandling(request, length, arrived, note);
}

// Without --chaos every request gets the faults of the command line.
void FaultInjection::pickChaos()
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
        trace_.line("--", "", "chaos: delay " + std::to_string(turn_.delayMs) + " ms");
    else
        trace_.line("--", "", std::string("chaos: ") + fault);
}

bool FaultInjection::beforeReply(const gateway::Request& request, gateway::Reply& reply)
{
    ++answered_;
    if (absent_)
        reply = gateway::Reply{{DEVICE_TIMEOUT_BIT}, "status 80"};
    // Before the reply: the client must not get its next request out first.
    if (options_.stallAfter == answered_)
        stallClientOutput();
    if (turn_.silent)
        return false;
    return inner_.beforeReply(request, reply);
}

std::string FaultInjection::replyFrame(const gateway::Request& request, const gateway::Reply& reply)
{
    if (!turn_.badChecksum)
        return inner_.replyFrame(request, reply);
    return frame::encode(static_cast<uint8_t>(request.instruction),
                         static_cast<uint8_t>(request.port), reply.data, true);
}

gateway::Delivery::Sent FaultInjection::send(const std::string& text)
{
    if (options_.hangupInReply == answered_)
        return hangUpInReply(text);
    if (turn_.delayMs > 0 && !pauseFor(turn_.delayMs))
        return Sent::No;
    std::string out = turn_.junk ? kJunk + text : text;
    bool sent;
    if (options_.splitPauseMs > 0) {
        size_t half = out.size() / 2;
        sent = sendPart(out.substr(0, half)) &&
               pauseFor(options_.splitPauseMs) &&
               sendPart(out.substr(half));
    } else {
        sent = sendPart(out);
    }
    return sent ? Sent::Yes : Sent::No;
}

bool FaultInjection::sendPart(const std::string& out)
{
    if (options_.pace || turn_.split)
        return writeReplyCharacters(out);
    return inner_.send(out) == Sent::Yes;
}

void FaultInjection::afterReply()
{
    inner_.afterReply();
    if (options_.hangupAfter > 0 && answered_ >= options_.hangupAfter) {
        trace_.line("--", "", "hanging up after " + std::to_string(answered_) + " requests");
        // Closing at once would discard the last reply along with the line.
        pty_.awaitDrained();
        pty_.close();
        hungUp_ = true;
    }
}

// The line goes away while a reply is on it, as an unplugged adapter does.
gateway::Delivery::Sent FaultInjection::hangUpInReply(const std::string& text)
{
    if (turn_.delayMs > 0 && !pauseFor(turn_.delayMs))
        return Sent::Abandoned;
    std::string half = text.substr(0, text.size() / 2);
    pty_.send(half);
    trace_.line("--", "", "hanging up after " + half + ", half of reply " + std::to_string(answered_));
    pty_.awaitDrained();
    pty_.close();
    hungUp_ = true;
    return Sent::Abandoned;
}

// As flow control or a USB endpoint that stops taking data leaves a line:
// the client's writes no longer go out. Flow is the terminal's own state, so
// any descriptor on its slave side can stop it.
void FaultInjection::stallClientOutput()
{
    int fd = open(pty_.slavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0 || tcflow(fd, TCOOFF) != 0)
        std::fprintf(stderr, "gateway-sim: cannot stop the line's output: %s\n",
                     std::strerror(errno));
    else
        trace_.line("--", "", "client output stalled after " + std::to_string(answered_) + " requests");
    if (fd >= 0)
        close(fd);
}

// One character at a time: at the line's own pace, with pauses, or both.
bool FaultInjection::writeReplyCharacters(const std::string& out)
{
    term::Instant next = term::now();
    for (size_t i = 0; i < out.size(); ++i) {
        if (options_.pace) {
            next += kCharacterTime;
            if (!sleepUntil(term::Deadline::at(next)))
                return false;
        }
        if (!pty_.send(&out[i], 1))
            return false;
        if (turn_.split && i + 1 < out.size()) {
            if (!sleepUntil(term::Deadline::after(kSplitPause)))
                return false;
            next = term::now();
        }
    }
    return true;
}

}  // namespace sim
