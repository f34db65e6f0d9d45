// The panel's own words: alarms, readings in their units, hints for a lost line.
#include "PanelText.h"

#include <errno.h>

#include <cstdio>

#include "DevicePath.h"
#include "RootCommand.h"

std::string formatted(const char* format, double value) {
    char text[48];
    snprintf(text, sizeof text, format, value);
    return text;
}

std::string servoName(int id) { return "servo " + std::to_string(id); }

namespace {

// 1023 steps are the top speed, 114 rpm (about 0.111 rpm a step).
std::string rpmText(int steps) { return formatted("%.1f rpm", steps * 114.0 / 1023.0); }

}  // namespace

const char liveStoppedSilent[] = "Live view stopped: the gateway is not answering.";
const char liveStoppedBusy[] = "Live view stopped: another program is using the line.";

std::string alarmText(int status) {
    std::string text;
    for (const auto& flag : statusFlags) {
        if (!(status & flag.mask))
            continue;
        if (!text.empty())
            text += ", ";
        text += flag.name;
    }
    if (status & DEVICE_TIMEOUT_BIT)
        return text.empty() ? "Not answering" : "No value: " + text;
    return text;
}

// Bit 10 turns the other way: clockwise, towards lower positions.
std::string speedText(int value) {
    if (value < 0)
        return "";
    const int steps = value & 1023;
    const std::string rpm = rpmText(steps);
    if (steps == 0)
        return "0 rpm";
    return std::string(value & 1024 ? "CW " : "CCW ") + std::to_string(steps) + " (" + rpm + ")";
}

// Outside wheel mode bit 10 is no direction, and 0 sets no limit at all: the
// servo moves as fast as it can. A value past 1023, which joint mode does
// not take, is shown with the direction its bit 10 gives.
std::string movingSpeedText(int value, bool wheelMode) {
    if (wheelMode || value < 0 || value > 1023)
        return speedText(value);
    if (value == 0)
        return "0: top speed";
    return std::to_string(value) + " (" + rpmText(value) + ")";
}

std::string positionText(int value) {
    if (value < 0)
        return "";
    return formatted("%.1f°", value * 300.0 / 1023.0);
}

std::string voltageText(int value) {
    if (value < 0)
        return "";
    return formatted("%.1f V", value / 10.0);
}

std::string torqueText(int value) {
    switch (value) {
    case 0:
        return "off";
    case 1:
        return "on";
    default:
        return "";  // a failed read, or no value the servo takes
    }
}

std::string ledLabel(bool on) { return on ? "LED on" : "LED off"; }

std::string ledTooltip(bool on) {
    return on ? "The LED is on, as the servo was last told; click to switch it off"
              : "The LED is off, as the servo was last told; click to switch it on";
}

std::string lineLostHint(int error) {
    const std::string line = gatewayDevicePath;
    switch (error) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return "Is the USB serial adapter plugged in? The panel talks to the gateway on " + line +
               "; an adapter that shows up under another name (/dev/ttyUSB1, /dev/ttyACM0) is "
               "not that line.";
    case EACCES:
    case EPERM:
        return "You may not open " + line + ". Add yourself to the dialout group (" +
               rootCommand("usermod -aG dialout " + loginName()) +
               "), then log out and in again: the new group counts only from the next login.";
    case EBUSY:
        return "Something else holds " + line + ": another program, ModemManager or brltty. "
               "Close or stop it, then start the panel again.";
    case EIO:
    case 0:
        return "The line went away: the adapter was unplugged or the gateway switched off. "
               "Plug it in or switch it on, then start the panel again.";
    case ENOTTY:
        return line + " is not a serial line. Check what the name leads to (ls -l " + line + ").";
    default:
        return "The panel cannot work without the line.";
    }
}
