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
void HoldToTurn::press(RequestLog& log, int servo, int speed) {
    if (servo_ && servo_ != servo) {
        stop(log);
        if (servo_)
            return;
    }
    ServoAction action(line_, log, {servo});
    if (!action.holdsLine())
        return;
    if (servo_ != servo) {
        // Only on the first press: a repeated one would read the wheel mode
        // the first press set.
        found_ = {action.read(servo, ax::CW_ANGLE_LIMIT), action.read(servo, ax::CCW_ANGLE_LIMIT),
                  action.read(servo, ax::MOVING_SPEED)};
        // Nothing was written yet that would have to be stopped.
        if (action.lineGone())
            return;
        servo_ = servo;
    }
    action.write(servo, ax::MOVING_SPEED, speed);
    action.write(servo, ax::CCW_ANGLE_LIMIT, 0);
    action.write(servo, ax::CW_ANGLE_LIMIT, 0);
    log.succeeded("Servo " + std::to_string(servo) + " turns at " + speedText(speed & 0xFFFF) +
                  " until you let go.");
}

void HoldToTurn::release(RequestLog& log, int servo) {
    if (servo == servo_)
        stop(log);
}

// Joint mode again with the goal where the servo stands, clamped into its
// limits, so it holds there; then its own speed and limits.
void HoldToTurn::stop(RequestLog& log) {
    if (!servo_ || stopping_ || cutShort_)
        return;
    stopping_ = true;
    ServoAction action(line_, log, {servo_});
    if (!action.holdsLine()) {
        stopping_ = false;
        // Still turning: the next release or stop tries again, unless the
        // line is lost.
        cutShort_ = action.lineGone();
        return;
    }
    const Limits limits = limitsToRestore();
    const int position = action.read(servo_, ax::PRESENT_POSITION);
    // A failed read goes out as it is (-1), out of any servo's range.
    const int goal = position == -1 ? -1 : clamp(position, limits.cw, limits.ccw);
    action.write(servo_, ax::GOAL_POSITION, goal);
    // With CW still 0 this ends wheel mode, so the speed written next no
    // longer turns the servo: it only paces the way to the goal.
    action.write(servo_, ax::CCW_ANGLE_LIMIT, limits.ccw);
    if (found_.movingSpeed != -1)
        action.write(servo_, ax::MOVING_SPEED, found_.movingSpeed);
    action.write(servo_, ax::CW_ANGLE_LIMIT, limits.cw);
    stopping_ = false;
    if (action.lineGone()) {
        cutShort_ = true;  // still turning, perhaps, but not to be tried again
        return;
    }
    log.succeeded("Servo " + std::to_string(servo_) + " stopped at position " +
                  std::to_string(goal) + ".");
    servo_ = 0;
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
