// gateway-sim's faults on demand, as a layer around the request loop's
// plain delivery: replies late, broken, in pieces, at the real line's pace
// or not at all, a servo that does not answer, and the line itself stalled
// or closed. Without --chaos every request gets the faults of the command
// line; with it, each gets one picked at random on top of them.
#ifndef SERVO_SIMULATORS_FAULTINJECTION_H
#define SERVO_SIMULATORS_FAULTINJECTION_H

#include "Gateway.h"

#include <map>
#include <random>
#include <set>
#include <string>

namespace sim {

struct FaultOptions {
    bool silent = false;
    int delayMs = 0;
    std::set<int> absent;
    std::map<int, int> errorFlags;  // servo id -> flags ORed into its status byte
    bool badChecksum = false;
    bool junk = false;
    bool split = false;
    long hangupAfter = 0;      // 0: never
    bool pace = false;
    // Faults of the line itself.
    int splitPauseMs = 0;      // pause halfway through each reply; 0: none
    long stallAfter = 0;       // stop taking the client's output after N; 0: never
    long hangupInReply = 0;    // hang up halfway through reply N; 0: never
    // A fault picked at random for each request, from this seed; -1: off.
    long chaosSeed = -1;
};

class FaultInjection : public gateway::Delivery {
public:
    // The servos' own faults (absent, errorFlags) are the simulated bus's.
    FaultInjection(const FaultOptions& options, gateway::Delivery& inner, gateway::Pty& pty,
                   const gateway::Trace& trace);

    bool beforeHandling(const gateway::Request& request, size_t length, term::Instant arrived,
                        std::string& note) override;
    bool beforeReply(const gateway::Request& request, gateway::Reply& reply) override;
    std::string replyFrame(const gateway::Request& request, const gateway::Reply& reply) override;
    Sent send(const std::string& text) override;
    void afterReply() override;
    bool lineClosed() const override { return hungUp_ || inner_.lineClosed(); }

private:
    void pickChaos();
    bool sendPart(const std::string& out);
    bool writeReplyCharacters(const std::string& text);
    Sent hangUpInReply(const std::string& text);
    void stallClientOutput();

    const FaultOptions& options_;
    FaultOptions turn_;        // the faults for the request in hand
    std::mt19937 chaos_;
    bool chaosAbsent_ = false;
    bool absent_ = false;      // the request in hand is answered as by an absent servo
    gateway::Delivery& inner_;
    gateway::Pty& pty_;
    const gateway::Trace& trace_;
    long answered_ = 0;
    bool hungUp_ = false;
};

}  // namespace sim

#endif
