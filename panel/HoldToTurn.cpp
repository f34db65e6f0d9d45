#include "HoldToTurn.h"

#include <string>

#include "ControlTable.h"
#include "PanelText.h"

namespace {

// CCW limit that, with a CW limit of 0, selects joint mode over the full range.
const int fullCcwLimit = 1023;

int clamp(int value, int low, int high) { return value < low ? low : value > high ? high : value; }

}  // namespace

// Both angle limits 0 put the servo into wheel mode, turning at its moving
// speed; what it had is read first.
void HoldToTurn::press(ActionJob& job, int servo, int speed) {
    if (servo_ && servo_ != servo) {
        stop(job);
        if (cutShort_)
            return;
    }
    job.add([servo](ServoRequests& r) { r.ping(servo); });
    // Only on the first press: a repeated one would read the wheel mode the
    // first press set. After the stop above, none turns.
    if (servo_ != servo) {
        job.add([this, servo](ServoRequests& r) { reading_.cwLimit = r.read(servo, ax::CW_ANGLE_LIMIT); });
        job.add([this, servo](ServoRequests& r) { reading_.ccwLimit = r.read(servo, ax::CCW_ANGLE_LIMIT); });
        job.add([this, servo](ServoRequests& r) { reading_.movingSpeed = r.read(servo, ax::MOVING_SPEED); });
    }
    // The reads came through with the line still there: from here on the
    // servo may turn, so it counts as turning.
    job.add([this, servo, speed](ServoRequests& r) {
        if (servo_ != servo) {
            found_ = reading_;
            servo_ = servo;
        }
        r.write(servo, ax::MOVING_SPEED, speed);
    });
    job.add([servo](ServoRequests& r) { r.write(servo, ax::CCW_ANGLE_LIMIT, 0); });
    job.add([servo, speed](ServoRequests& r) {
        r.write(servo, ax::CW_ANGLE_LIMIT, 0);
        r.log().succeeded("Servo " + std::to_string(servo) + " turns at " +
                          speedText(speed & 0xFFFF) + " until you let go.");
    });
}

void HoldToTurn::release(ActionJob& job, int servo) {
    if (servo == servo_)
        stop(job);
}

// Joint mode again with the goal where the servo stands, clamped into its
// limits, so it holds there; then its own speed and limits.
void HoldToTurn::stop(ActionJob& job) {
    if (!servo_ || cutShort_)
        return;
    const int servo = servo_;
    const Limits limits = limitsToRestore();
    job.add([this, servo](ServoRequests& r) {
        // Set until the stop's last write is out: a line lost before that
        // may leave the servo turning, and is not tried again.
        cutShort_ = true;
        r.ping(servo);
    });
    job.add([this, servo, limits](ServoRequests& r) {
        const int position = r.read(servo, ax::PRESENT_POSITION);
        // A failed read goes out as it is (-1), out of any servo's range.
        goal_ = position == -1 ? -1 : clamp(position, limits.cw, limits.ccw);
    });
    job.add([this, servo](ServoRequests& r) { r.write(servo, ax::GOAL_POSITION, goal_); });
    // With CW still 0 this ends wheel mode, so the speed written next no
    // longer turns the servo: it only paces the way to the goal.
    job.add([servo, limits](ServoRequests& r) { r.write(servo, ax::CCW_ANGLE_LIMIT, limits.ccw); });
    if (found_.movingSpeed != -1) {
        const int speed = found_.movingSpeed;
        job.add([servo, speed](ServoRequests& r) { r.write(servo, ax::MOVING_SPEED, speed); });
    }
    job.add([this, servo, limits](ServoRequests& r) {
        r.write(servo, ax::CW_ANGLE_LIMIT, limits.cw);
        if (r.lineGone())
            return;
        cutShort_ = false;
        servo_ = 0;
        r.log().succeeded("Servo " + std::to_string(servo) + " stopped at position " +
                          std::to_string(goal_) + ".");
    });
}

// The limits the press found, when they are a joint-mode range. Wheel mode
// found (both 0) would leave the servo turning at the speed given back, and
// a failed read or a reversed pair is no range: joint mode over the full
// range then, as before limits were read.
HoldToTurn::Limits HoldToTurn::limitsToRestore() const {
    const bool range = found_.cwLimit >= 0 && found_.cwLimit <= found_.ccwLimit &&
                       found_.ccwLimit > 0 && found_.ccwLimit <= fullCcwLimit;
    return range ? Limits{found_.cwLimit, found_.ccwLimit} : Limits{0, fullCcwLimit};
}
