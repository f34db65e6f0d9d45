/*
 * Builds the sentences the Poses window shows, each from its arguments alone, with no state kept
 * between calls. The id lists made at the top go into the servos' label, and the play's ending is
 * put into words by a switch over how it ended. A caller asks for an ending's text first and,
 * where it isn't empty, asks playEndIsProblem whether to show it as a problem or a success. Pose
 * numbers in an ending count from 0 within the play's own list, so the names passed in must be in
 * the play's order, not the window's.
 */
#include "PosesText.h"

#include "PanelText.h"

namespace {

// An index past the names still gets words, counted from 1 for the reader: index 2 with two names
// gives "pose 3".
std::string quotedName(const std::vector<std::string>& names, size_t pose) {
    return pose < names.size() ? "\"" + names[pose] + "\"" : "pose " + std::to_string(pose + 1);
}

// How a stopped play left the servos.
const char heldWords[] =
    "every servo holds where it was read last, with its own moving speed back.";

}  // namespace

std::string idList(const std::vector<int>& ids) {
    std::string text;
    // The separator goes before an id: none at i = 0, " and " before the last, ", " before the
    // others. With three ids, i = 1 takes the comma and i = 2 the "and"; an empty list gives "".
    for (size_t i = 0; i < ids.size(); ++i)
        text += (i == 0 ? "" : i + 1 == ids.size() ? " and " : ", ") + std::to_string(ids[i]);
    return text;
}

std::string servosNamed(const std::vector<int>& ids) {
    return (ids.size() == 1 ? "servo " : "servos ") + idList(ids);
}

std::string posesServosText(const std::vector<int>& servos, bool scanned,
                            const std::vector<int>& scan, const std::vector<int>& torque) {
    std::string text;
    if (servos.empty())
        text = "No servos: the last scan found none. Scan again in the Servos window.";
    else if (servos != scan)
        text = "Poses of " + servosNamed(servos) + ", those of the list; the last scan found " +
               (scan.empty() ? "none" : idList(scan)) +
               ". Delete every pose, or open a file of theirs, to pose those.";
    else if (scanned)
        text = "Poses of " + servosNamed(servos) +
               ", as the last scan found them; Scan in the Servos window finds others.";
    else
        text = "Poses of " + servosNamed(servos) +
               "; Scan in the Servos window finds the servos on the bus.";
    // A servo with torque above 0 goes into neither list, so two empty lists stand for torque on.
    std::vector<int> limp, unknown;
    for (size_t i = 0; i < servos.size() && i < torque.size(); ++i) {
        if (torque[i] == 0)
            limp.push_back(servos[i]);
        else if (torque[i] < 0)
            unknown.push_back(servos[i]);
    }
    // Without servos both lists are empty too, and the lines below would claim that every servo
    // holds its place.
    if (servos.empty())
        return text;
    // "Torque on" needs both lists empty: one unknown servo is enough to leave the claim out.
    if (!limp.empty())
        text += "\nTorque off (limp): " + servosNamed(limp) + ".";
    else if (unknown.empty())
        text += "\nTorque on: every servo holds its place.";
    // Follows the limp sentence on its line, or starts the second line itself. Servos 1 and 2 with
    // torque 0 and -1 give "Torque off (limp): servo 1. Torque not known: servo 2."
    if (!unknown.empty())
        text += std::string(limp.empty() ? "\n" : " ") + "Torque not known: " + servosNamed(unknown) + ".";
    return text;
}

std::string posePositionText(int position) {
    return std::to_string(position) + " (" + positionText(position) + ")";
}

// A play that ran to its end still counts as a problem when a pose was late. CANCELLED and
// LINE_LOST give true here as well, but their text is empty, so the window doesn't get as far as
// asking.
bool playEndIsProblem(const PosePlay::Ending& ending) {
    return ending.end != PosePlay::End::DONE || !ending.late.empty();
}

std::string playEndText(const PosePlay::Ending& e, const std::vector<std::string>& names) {
    using End = PosePlay::End;
    const std::string servo = servoName(e.servo);
    const std::string Servo = "Servo " + std::to_string(e.servo);
    const std::string during = " during " + quotedName(names, e.pose);
    const std::string notStarted = ": the play did not start.";
    switch (e.end) {
    case End::DONE: {
        std::string text = "Played " + std::to_string(e.played) +
                           (e.played == 1 ? " pose" : " poses") +
                           "; each servo has its own moving speed back.";
        // late holds indexes into the play's list. One late pose is named; of several, the count
        // and the first are given: {1, 3} reads "2 poses" and names the one at index 1.
        if (e.late.size() == 1)
            text += " " + quotedName(names, e.late[0]) +
                    " was not reached in its time and 500 ms more: something may hold a servo back.";
        else if (!e.late.empty())
            text += " " + std::to_string(e.late.size()) +
                    " poses were not reached in their time and 500 ms more, the first " +
                    quotedName(names, e.late[0]) + ": something may hold a servo back.";
        return text;
    }
    case End::CANCELLED:
    case End::LINE_LOST:
        return "";
    // moved decides between two accounts: a play stopped after a pose, or one that did not start
    // and so left the servos alone.
    case End::LINE_BUSY:
        return e.moved ? "Another program took the line: the play stopped after " +
                             quotedName(names, e.pose) + "."
                       : "Another program is using the line" + std::string(notStarted);
    case End::NOT_READ:
        return (e.gatewaySilent ? "No usable reply from the gateway for " + servo
                                : Servo + " did not answer") +
               notStarted;
    case End::WHEEL_MODE:
        return Servo + " is in wheel mode (both angle limits 0), where a speed turns it rather "
                       "than take it to a pose" + notStarted +
               " Set its angle limits in the Servos window.";
    case End::OUTSIDE_LIMITS:
        return quotedName(names, e.pose) + " puts " + servo + " at " + std::to_string(e.position) +
               ", outside its angle limits, " + std::to_string(e.limits.cw) + " to " +
               std::to_string(e.limits.ccw) + notStarted;
    case End::LIMP:
        return Servo + " is limp (torque off)" + notStarted +
               " Press Play again to be asked before its torque goes on.";
    // Before any move there is nothing to hold, so the text ends with the play not starting; after
    // one, it also says how the servos were left.
    case End::ALARM:
        if (!e.moved)
            return Servo + " reports " + alarmText(e.flags) + notStarted;
        return Servo + " reported " + alarmText(e.flags) + during + ": the play stopped, and " +
               heldWords;
    // Three causes: the servo was silent while the gateway replied, the gateway was silent about a
    // given servo, or it was silent with no servo to name, which is servo 0.
    case End::STOPPED_ANSWERING:
        return (!e.gatewaySilent ? Servo + " stopped answering"
                : e.servo        ? "No usable reply from the gateway for " + servo
                                 : std::string("The gateway gave no usable reply")) +
               during + ": the play stopped, and " + heldWords;
    }
    return "";
}
