// The Poses window's words: which servos it poses, which are limp, how a
// play ended and a pose's position. No GTK.
#ifndef SERVO_PANEL_POSESTEXT_H
#define SERVO_PANEL_POSESTEXT_H

#include <string>
#include <vector>

#include "PosePlay.h"

// "1", "1 and 2", "1, 2 and 3".
std::string idList(const std::vector<int>& ids);
// "servo 2", "servos 1 and 2".
std::string servosNamed(const std::vector<int>& ids);

// What posesservos says: the servos the window poses and where they come
// from (scanned: the last scan found them; else the two before any scan),
// the scan's other servos when the list keeps its own (scan differs from
// servos), and which are limp (torque: 1 on, 0 off, -1 unknown, a servo each).
std::string posesServosText(const std::vector<int>& servos, bool scanned,
                            const std::vector<int>& scan, const std::vector<int>& torque);

// A servo's place in a pose as the list shows it: "512 (150.1°)".
std::string posePositionText(int position);

// How a play ended, naming the poses by the names given (the play's list),
// and whether that is a problem. A stop from outside (CANCELLED) and a lost
// line say nothing here: the stop and the panel's message do.
std::string playEndText(const PosePlay::Ending& ending, const std::vector<std::string>& names);
bool playEndIsProblem(const PosePlay::Ending& ending);

#endif
