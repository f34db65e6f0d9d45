// The exchange's request, written whole by its deadline on the line, or
// said by how much of it went out.
#ifndef SERVO_LINE_REQUESTWRITE_H
#define SERVO_LINE_REQUESTWRITE_H

#include "LineObservers.h"
#include "Lost.h"
#include "Terminal.h"

// True when all of the NUL-terminated request went out; sent: how much
// did. A line found unusable on the way is told in lost, anything else is
// said.
bool writeRequest(int fd, const char* request, const term::Deadline& deadline, int& sent,
                  Lost& lost, LineObservers& told);

#endif
