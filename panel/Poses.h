// A pose of the servos, as the Poses window keeps it: a name, the time the
// move to it takes, and a position for each servo; and the rules an edited
// or opened pose keeps to. No GTK.
#ifndef SERVO_PANEL_POSES_H
#define SERVO_PANEL_POSES_H

#include <cstddef>
#include <string>
#include <vector>

struct Pose {
    std::string name;
    int durationMs = 1000;
    std::vector<int> positions;  // one a servo, in the order of the list's servos

    bool operator==(const Pose& other) const {
        return name == other.name && durationMs == other.durationMs &&
               positions == other.positions;
    }
};

// A pose's duration: long enough that a servo's speed has a unit to spare
// for a short move, short enough that a typo is not a minute of waiting.
constexpr int poseMinMs = 100;
constexpr int poseMaxMs = 60000;
constexpr int poseDefaultMs = 1000;
// A name fits a column, and a file's line stays short.
constexpr size_t poseNameMaxChars = 100;
// More than anyone teaches by hand; it bounds what a file can make the
// window hold.
constexpr size_t posesMax = 1000;

// A servo's angle limits as last read: CW and CCW, -1 where unknown. Both
// 0 is wheel mode, in which a goal means nothing.
struct AngleLimits {
    int cw = -1;
    int ccw = -1;

    bool known() const { return cw >= 0 && ccw >= 0; }
    bool wheel() const { return cw == 0 && ccw == 0; }
};

// Why text may not name a pose, or "": UTF-8 of at most poseNameMaxChars
// characters, without a tab, a line break or another control character.
std::string poseNameRefusal(const std::string& text);

// Why servo id with those limits may not be posed at position (0 to 1023,
// and within the limits where they are known and no wheel mode), or "".
std::string posePositionRefusal(int id, int position, const AngleLimits& limits);

// A new pose's name: "Pose N" with the first N from count + 1 up that no
// pose in poses has.
std::string newPoseName(const std::vector<Pose>& poses);

#endif
