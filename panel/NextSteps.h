// What the window suggests checking after an action's problems, in the
// status line's tooltip, and who else has the line open, for the message
// the panel closes with. No GTK.
#ifndef SERVO_PANEL_NEXTSTEPS_H
#define SERVO_PANEL_NEXTSTEPS_H

#include <functional>
#include <string>

#include "ActionLog.h"
#include "LineUsers.h"
#include "ServosText.h"

// The status line's tooltip: every problem when there are several, then
// what to check for those that have next steps (a silent gateway, a busy
// line, a servo that does not answer); "" when there is nothing to add.
// users tells who else has the line open; it is asked only when a check
// names them.
std::string statusTooltip(const ActionLog& log, const std::function<LineUsers()>& users);

// The other programs that have the line open and a running ModemManager,
// in a sentence each; "" when there are none.
std::string lineUsersWords(const LineUsers& users);

// What to check after a scan that ended at a silent or garbling gateway or a
// busy line, or one that ended otherwise with gaps: ids that got no usable
// reply, ids two servos may share; for the Servos window's status line; ""
// after the rest.
std::string scanEndChecks(ScanEnd end, const std::function<LineUsers()>& users,
                          const ScanGaps& gaps = {});

// The other programs that have the gateway's line open, as this process
// finds them in /proc.
LineUsers othersOnTheLine();

#endif
