// Where a part of the channel found its line unusable, and in what words,
// for the channel to take on.
#ifndef SERVO_LINE_LOST_H
#define SERVO_LINE_LOST_H

#include "Report.h"

#include <string>

struct Lost {
    bool found = false;
    std::string line;
    int error = 0;  // 0 for end of input

    void endOfInput(const char* words) {
        found = true;
        line = words;
        error = 0;
    }
    // A call on the line failed with why.
    void failed(int why) {
        found = true;
        line = systemErrorLine("Comm channel", why);
        error = why;
    }
};

#endif
