// What one panel action asked of the gateway and what the layers reported
// while it ran, and the status line composed from that: the first problem
// in plain words, the others counted. No GTK, so it is tested on its own.
#ifndef SERVO_PANEL_ACTIONLOG_H
#define SERVO_PANEL_ACTIONLOG_H

#include <string>
#include <vector>

#include "Report.h"

class ActionLog {
public:
    // Forgets the last action.
    void clear();

    // A request is about to go to servo (0: to both, in one frame).
    void request(int servo);
    // A ping that asks whether a servo is there: that none answers is no problem.
    void probe(int servo);

    // A report from the layers, heard while the action runs.
    void hear(const Report& report);

    // A problem the panel found itself, in the sentence given.
    void problem(const std::string& sentence);

    // Whether the last request is known to have failed: no usable reply,
    // the servo not answering, or the servo refusing the instruction.
    bool lastRequestFailed() const;

    // Whether the gateway answered the last request at all, if only to say
    // the servo is not there: false when it timed out, could not be sent,
    // was refused, or its reply was garbled.
    bool lastRequestAnswered() const;

    // Whether the line was lost meanwhile: the action then says nothing, the
    // panel's message about the line does.
    bool lineLost() const { return lineLost_; }

    // Whether the gateway answered at least one request, if only to say a
    // servo is absent: false when every request went unanswered or none
    // was made.
    bool gatewayAnswered() const;

    // What the problems call for checking: the gateway answered nothing in
    // time (replies that came late are another matter), another program
    // held the line, and the servos that did not answer, in order.
    bool gatewaySilent() const;
    bool lineBusy() const;
    std::vector<int> silentServos() const;

    // Every problem, in the order each first showed, one sentence each.
    std::vector<std::string> problems() const;

    // The status line: success when nothing went wrong; otherwise the first
    // problem, how many more there were, then afterwards (when not empty).
    std::string statusText(const std::string& success, const std::string& afterwards) const;

private:
    enum class Kind { TIMEOUT, UNWRITTEN, GARBLED, ABSENT, FLAGS, ENTRY, BUSY, LINE, REFUSED, PANEL };
    struct Incident {
        Kind kind;
        int servo;
        int flags;
        std::string text;
    };
    struct Request {
        int servo;
        bool failed;      // an incident was recorded for it
        bool unanswered;  // no usable reply came for it
        bool probe;       // a servo's absence is no incident
    };
    struct Group {
        Kind kind;
        int servo;
        int count;
        int flags;
        std::string text;
    };

    // Kinds of incident by which the gateway gave no usable reply.
    static bool unanswered(Kind kind) {
        return kind == Kind::TIMEOUT || kind == Kind::UNWRITTEN || kind == Kind::GARBLED ||
               kind == Kind::REFUSED;
    }
    void failRequest(Kind kind, int servo, int flags);
    void note(Kind kind, int servo, const std::string& text);
    std::vector<Group> groups() const;
    std::string sentence(const Group& group) const;
    int requestsTo(int servo) const;

    std::vector<Request> requests_;
    std::vector<Incident> incidents_;
    bool lateReplies_ = false;  // a reply came after its exchange had given up
    bool liveSilent_ = false;   // the live view stopped: the gateway is not answering
    bool liveBusy_ = false;     // the live view stopped: another program holds the line
    bool lineLost_ = false;
};

#endif
