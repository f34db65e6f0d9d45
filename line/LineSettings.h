// The line settings the channel applies (setNewSettings): speed, character
// size, parity, stop bits and software flow control in raw mode, RTS
// raised, then hardware flow control on top of what the driver accepted.
#ifndef SERVO_LINE_LINESETTINGS_H
#define SERVO_LINE_LINESETTINGS_H

#include "LineObservers.h"

struct LineSettings {
    int baudRate;
    int dataBits;
    int parity;    // 1 odd, 2 even, anything else none
    int stopBits;
    bool xonXoff;
    bool rtsCts;

    // Failures of the steps are said and passed over.
    void apply(int fd, LineObservers& told) const;
};

#endif
