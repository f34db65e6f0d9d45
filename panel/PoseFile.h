// The pose list as a file: a header line, then a line a pose, tab-separated:
// name, duration in ms, then a column a servo headed by its id
// ("name	duration_ms	1	2	3"). The text is read as data against its own
// rules, and a file that breaks one is refused with its line and the
// reason, nothing of it kept. No GTK.
#ifndef SERVO_PANEL_POSEFILE_H
#define SERVO_PANEL_POSEFILE_H

#include <cstddef>
#include <string>
#include <vector>

#include "Poses.h"

// A line holds a name, a duration and a position for each of up to 254
// servos; a file holds up to posesMax of them.
constexpr size_t poseLineMaxBytes = 4096;
constexpr size_t poseFileMaxBytes = (posesMax + 1) * poseLineMaxBytes;

// The list's text: the header, then the poses in order.
std::string poseFileText(const std::vector<int>& servos, const std::vector<Pose>& poses);

struct PoseFileFault {
    int line = 0;        // 1 for the header
    std::string reason;  // "" when the file reads

    bool empty() const { return reason.empty(); }
};

// Reads a pose list for servos (the window's, in its order, with their
// limits as last read): its header names each of them once and nothing
// else, in any order; each line is a name (poseNameRefusal), a whole
// number of ms from poseMinMs to poseMaxMs and a position for each servo
// (posePositionRefusal), and no other field. A last line may end without
// its newline, and a line may end in CR LF. poses gets the list, each
// pose's positions in the order of servos, only when the whole file reads.
PoseFileFault readPoseFile(const char* data, size_t size, const std::vector<int>& servos,
                           const std::vector<AngleLimits>& limits, std::vector<Pose>& poses);

#endif
