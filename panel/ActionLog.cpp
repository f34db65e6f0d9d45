// One action's requests and reports, and the status line made of them.
#include "ActionLog.h"

#include <string.h>

#include <algorithm>

#include "DevicePath.h"
#include "PanelText.h"

namespace {

// The prefix of the panel's own diagnostic lines, which the status line drops.
const char panelPrefix[] = "servo-panel: ";

// The panel's own line without its prefix, as a sentence.
std::string panelSentence(const char* line) {
    std::string text = line;
    if (text.compare(0, strlen(panelPrefix), panelPrefix) == 0)
        text.erase(0, strlen(panelPrefix));
    if (!text.empty() && text.back() != '.')
        text += '.';
    return text;
}

// The count comes first and only 1 takes the singular: 1 gives "1 request", 3 gives "3 requests".
std::string plural(int count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace

// The flags go with the lists: a lateReplies_ left over from the last action would make
// gatewaySilent() answer false for a timeout in the next one.
void ActionLog::clear() {
    requests_.clear();
    incidents_.clear();
    lateReplies_ = false;
    liveSilent_ = liveBusy_ = false;
    lineLost_ = false;
}

// Must come before the exchange's reports are heard, since hear() blames whatever goes wrong on
// the newest entry.
void ActionLog::request(int servo) { requests_.push_back(Request{servo, false, false, false}); }

void ActionLog::probe(int servo) { requests_.push_back(Request{servo, false, false, true}); }

// One incident per request: the first thing that went wrong with it.
void ActionLog::failRequest(Kind kind, int servo, int flags) {
    // With no request made there is nothing to blame, and a request that already failed keeps its
    // first incident, so a timeout followed by a garbled reply counts once.
    if (requests_.empty() || requests_.back().failed)
        return;
    requests_.back().failed = true;
    // An absent servo leaves this false, because the gateway did reply, if only to say so.
    requests_.back().unanswered = unanswered(kind);
    incidents_.push_back(Incident{kind, servo, flags, ""});
}

// Unlike failRequest(), this leaves the requests untouched and records even when none was made, so
// lastRequestFailed() does not change.
void ActionLog::note(Kind kind, int servo, const std::string& text) {
    incidents_.push_back(Incident{kind, servo, 0, text});
}

// A servo of -1 in an incident means the whole line rather than one servo; it is part of what
// groups() compares.
void ActionLog::hear(const Report& report) {
    switch (report.trouble) {
    case Trouble::GATEWAY_TIMEOUT:
        failRequest(Kind::TIMEOUT, -1, 0);
        break;
    case Trouble::WRITE_FAILED:
        failRequest(Kind::UNWRITTEN, -1, 0);
        break;
    case Trouble::LATE_REPLY:
        lateReplies_ = true;  // the requests it answered have timed out already
        break;
    case Trouble::BAD_REPLY:
        failRequest(Kind::GARBLED, -1, 0);
        break;
    case Trouble::SERVO_STATUS:
        // The timeout bit is tested first, so any alarm bits in the same report are passed over.
        if (report.status & DEVICE_TIMEOUT_BIT) {
            // An absent servo marks the probe failed without an incident: lastRequestFailed()
            // turns true while problems() stays as it was.
            if (!requests_.empty() && requests_.back().probe)
                requests_.back().failed = true;
            else
                failRequest(Kind::ABSENT, report.servo, 0);
        } else if (report.status & 0x7F) {
            // Alarms about the servo's state leave the request carried out.
            incidents_.push_back(Incident{Kind::FLAGS, report.servo, report.status & 0x7F, ""});
            // Set directly, not through failRequest(), since the alarm is already recorded; a
            // later failure of the same request then adds no second incident.
            if ((report.status & refusalFlags) && !requests_.empty())
                requests_.back().failed = true;
        }
        break;
    case Trouble::ENTRY: {
        std::string text = report.line;
        if (text.compare(0, strlen(panelPrefix), panelPrefix) == 0)
            text.erase(0, strlen(panelPrefix));
        note(Kind::ENTRY, report.servo, text + "; nothing sent.");
        break;
    }
    case Trouble::LIVE_STOPPED:
        // The flags only ever turn on here, so a second stop for another reason does not erase the
        // first. Other texts set neither flag but are still told as a problem.
        liveSilent_ = liveSilent_ || report.line == liveStoppedSilent;
        liveBusy_ = liveBusy_ || report.line == liveStoppedBusy;
        note(Kind::PANEL, -1, panelSentence(report.line.c_str()));
        break;
    case Trouble::SAVE_FAILED:
        note(Kind::PANEL, -1, panelSentence(report.line.c_str()));
        break;
    case Trouble::LINE_BUSY:
        note(Kind::BUSY, -1, std::string("Line busy: another program is using ") + gatewayDevicePath + ".");
        break;
    case Trouble::REFUSED:
        failRequest(Kind::REFUSED, -1, 0);
        break;
    case Trouble::NOTE:
        // Lines that only go with another report carry no errno; those that
        // do are the line's own calls failing.
        if (report.error != 0)
            note(Kind::LINE, -1, std::string("Trouble with the line: ") + strerror(report.error) + ".");
        break;
    case Trouble::LINE_UNUSABLE:
        // No incident is recorded, so statusText() alone would not show the loss; lineLost() has
        // to be asked as well.
        lineLost_ = true;
        break;
    }
}

void ActionLog::problem(const std::string& sentence) { note(Kind::PANEL, -1, sentence); }

bool ActionLog::lastRequestFailed() const { return !requests_.empty() && requests_.back().failed; }

// A request nothing was reported about counts as answered, so the result means something only once
// its exchange is over.
bool ActionLog::lastRequestAnswered() const {
    return !requests_.empty() && !requests_.back().unanswered;
}

bool ActionLog::gatewayAnswered() const {
    // These kinds are recorded only through failRequest(), at most one per request, so the two
    // totals can be compared. Four requests with one timeout and one absent servo give 4 > 1,
    // true; four timeouts give 4 > 4, false.
    size_t count = 0;
    for (const Incident& incident : incidents_)
        count += unanswered(incident.kind);
    return requests_.size() > count;
}

// One timeout is enough, even if other requests were answered, but a single late reply turns the
// answer to false unless the live view stopped for silence.
bool ActionLog::gatewaySilent() const {
    if (liveSilent_)
        return true;
    for (const Incident& incident : incidents_)
        if (incident.kind == Kind::TIMEOUT)
            return !lateReplies_;
    return false;
}

bool ActionLog::lineBusy() const {
    if (liveBusy_)
        return true;
    for (const Incident& incident : incidents_)
        if (incident.kind == Kind::BUSY)
            return true;
    return false;
}

// Servos come in the order they first failed to answer, without repeats: absences of 2, 1 and 2
// give 2, 1.
std::vector<int> ActionLog::silentServos() const {
    std::vector<int> servos;
    for (const Incident& incident : incidents_)
        if (incident.kind == Kind::ABSENT &&
            std::find(servos.begin(), servos.end(), incident.servo) == servos.end())
            servos.push_back(incident.servo);
    return servos;
}

// Incidents of one kind, about one servo or the whole line, make one problem.
std::vector<ActionLog::Group> ActionLog::groups() const {
    std::vector<Group> groups;
    for (const Incident& incident : incidents_) {
        bool joined = false;
        for (Group& group : groups) {
            // The text counts too, so two different notes about one servo stay two problems, while
            // the same note twice becomes one.
            if (group.kind == incident.kind && group.servo == incident.servo &&
                group.text == incident.text) {
                ++group.count;
                // Alarms from several replies are merged, so one sentence names them all.
                group.flags |= incident.flags;
                joined = true;
                break;
            }
        }
        if (!joined)
            groups.push_back(Group{incident.kind, incident.servo, 1, incident.flags, incident.text});
    }
    return groups;
}

// A request to 0, sent to both in one frame, is not counted for either servo's own number.
int ActionLog::requestsTo(int servo) const {
    int count = 0;
    for (const Request& r : requests_)
        count += r.servo == servo;
    return count;
}

std::string ActionLog::sentence(const Group& group) const {
    const std::string made = std::to_string(requests_.size());
    const std::string servo = "Servo " + std::to_string(group.servo);
    switch (group.kind) {
    case Kind::TIMEOUT:
        if (lateReplies_)
            return "The gateway answers too late (" + std::to_string(group.count) + " of " + made +
                   " requests timed out; their replies came after the 100 ms limit).";
        // With 4 of 4 timed out the gateway "is not answering"; with 1 of 4 it "did not answer in
        // time".
        return std::string(group.count == static_cast<int>(requests_.size())
                               ? "The gateway is not answering ("
                               : "The gateway did not answer in time (") +
               std::to_string(group.count) + " of " + made + " requests timed out).";
    case Kind::UNWRITTEN:
        return "Could not write to the line (" + std::to_string(group.count) + " of " + made +
               " requests).";
    case Kind::GARBLED:
        return "Garbled replies from the gateway (" + std::to_string(group.count) + " of " + made +
               " requests).";
    case Kind::ABSENT: {
        int asked = requestsTo(group.servo);
        if (group.count == asked)
            return servo + " did not answer.";
        return servo + " did not answer " + std::to_string(group.count) + " of its " +
               std::to_string(asked) + " requests.";
    }
    case Kind::FLAGS: {
        std::string alarms = alarmText(group.flags);
        // A comma is taken to mean more than one alarm, so the wording depends on how alarmText()
        // punctuates its list.
        bool several = alarms.find(',') != std::string::npos;
        return servo + (several ? " reports errors: " : " reports an error: ") + alarms + ".";
    }
    case Kind::REFUSED:
        return "The panel refused to send " + plural(group.count, "request", "requests") + ".";
    case Kind::ENTRY:
    case Kind::BUSY:
    case Kind::LINE:
    case Kind::PANEL:
        return group.text;
    }
    return group.text;
}

std::vector<std::string> ActionLog::problems() const {
    std::vector<std::string> sentences;
    for (const Group& group : groups())
        sentences.push_back(sentence(group));
    return sentences;
}

// Three problems give the first sentence, then "2 more problems.", then afterwards; on success
// afterwards is left out.
std::string ActionLog::statusText(const std::string& success, const std::string& afterwards) const {
    std::vector<std::string> all = problems();
    if (all.empty())
        return success;
    std::string text = all.front();
    if (all.size() > 1)
        text += " " + plural(static_cast<int>(all.size()) - 1, "more problem.", "more problems.");
    if (!afterwards.empty())
        text += " " + afterwards;
    return text;
}
