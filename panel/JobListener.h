// What one who follows a job on the line hears of it: the log its requests
// go to, and the start and end of every step, between which the reporting
// path speaks to that log. No GTK.
#ifndef SERVO_PANEL_JOBLISTENER_H
#define SERVO_PANEL_JOBLISTENER_H

#include "ServoRequests.h"

class JobListener {
public:
    virtual ~JobListener() {}
    virtual RequestLog& log() = 0;
    virtual void stepStarts() {}
    virtual void stepEnds() {}
};

#endif
