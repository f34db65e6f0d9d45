// Hold-to-turn: while its button is held a servo turns endlessly (wheel
// mode) at the turning speed; when the hold ends it stops and holds where it
// is, with its own angle limits and moving speed back. The order of requests
// lives here, without GTK; the window decides when a hold begins and ends.
//
// Each is planned on an action's job when its turn on the line comes, so it
// follows what the actions before it did: a release stops only a servo that
// turns by then.
#ifndef SERVO_PANEL_HOLDTOTURN_H
#define SERVO_PANEL_HOLDTOTURN_H

#include "ActionJob.h"

class HoldToTurn {
public:
    // Reads what the servo has (CW and CCW limit, moving speed), then writes
    // the turning speed and both limits 0. One servo turns at a time: another
    // that turns is stopped first. A press while the servo already turns (a
    // double click) writes the speed again but reads nothing.
    void press(ActionJob& job, int servo, int speed);
    // Stops the servo if it is the one turning.
    void release(ActionJob& job, int servo);
    // Stops the servo that turns, if any: the goal where it stands, clamped
    // into the limits the press found; the CCW limit, which ends wheel mode;
    // the moving speed found, which from then on only paces the way to the
    // goal; the CW limit. A stop that cannot take the line leaves the servo
    // marked as turning, so the next release or stop tries again; one that
    // lost the line on its way is not tried again.
    void stop(ActionJob& job);

    // The servo that turns, 0 for none.
    int turning() const { return servo_; }

private:
    struct Settings {
        int cwLimit, ccwLimit, movingSpeed;  // -1 where the press could not read it
    };
    struct Limits {
        int cw, ccw;
    };
    Limits limitsToRestore() const;

    int servo_ = 0;
    bool cutShort_ = false;  // a stop began and never ended: the line went
    Settings found_ = {-1, -1, -1};
    Settings reading_ = {-1, -1, -1};  // what a first press reads, until it writes
    int goal_ = -1;                    // where a stop holds the servo
};

#endif
