/*
 * Holds the rules for a pose's name and positions, and names new poses. A refusal is the reason as
 * text, "" when there is none; the reader of pose files applies the same two checks.
 */
#include "Poses.h"

#include <glib.h>

#include <algorithm>

#include "ControlTable.h"

std::string poseNameRefusal(const std::string& text) {
    // GLib takes a NUL for the end of the text, or for broken UTF-8.
    if (text.find('\0') != std::string::npos)
        return "a name may not hold a control character";
    if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr))
        return "a name must be text (UTF-8)";
    // Stepping by character relies on the UTF-8 check above.
    for (const char* c = text.c_str(); c < text.c_str() + text.size(); c = g_utf8_next_char(c)) {
        const gunichar u = g_utf8_get_char(c);
        // Tabs and line breaks are also control characters, so they are tested first to get their
        // own reasons.
        if (u == '\t')
            return "a name may not hold a tab";
        if (u == '\n' || u == '\r' || u == 0x2028 || u == 0x2029)
            return "a name may not hold a line break";
        if (g_unichar_iscntrl(u))
            return "a name may not hold a control character";
    }
    if (g_utf8_strlen(text.data(), static_cast<gssize>(text.size())) >
        static_cast<glong>(poseNameMaxChars))
        return "a name may have at most " + std::to_string(poseNameMaxChars) + " characters";
    return "";
}

std::string posePositionRefusal(int id, int position, const AngleLimits& limits) {
    const ax::Register& goal = *ax::registerStartingAt(ax::GOAL_POSITION);
    const std::string what = "servo " + std::to_string(id) + "'s position " + std::to_string(position);
    if (position < goal.min || position > goal.max)
        return what + " is outside " + std::to_string(goal.min) + " to " + std::to_string(goal.max);
    // In wheel mode both limits are 0, and the test would refuse every position but 0.
    if (limits.known() && !limits.wheel() && (position < limits.cw || position > limits.ccw))
        return what + " lies outside its angle limits, " + std::to_string(limits.cw) + " to " +
               std::to_string(limits.ccw);
    return "";
}

std::string newPoseName(const std::vector<Pose>& poses) {
    // Starts at the count plus one and does not fill gaps: beside "Pose 1" and "Pose 3" the new
    // one is "Pose 4".
    for (size_t n = poses.size() + 1;; ++n) {
        const std::string name = "Pose " + std::to_string(n);
        if (std::none_of(poses.begin(), poses.end(), [&name](const Pose& p) { return p.name == name; }))
            return name;
    }
}
