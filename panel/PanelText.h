// The panel's own words for what it shows: servo alarms, readings in their
// units, and what to do when the line is lost. No GTK.
#ifndef SERVO_PANEL_PANELTEXT_H
#define SERVO_PANEL_PANELTEXT_H

#include <string>

#include "StatusFlags.h"

// A status byte's error flags in words, highest bit first, as the protocol
// names them ("Overload, Overheating"); "" when clean. Bit 7 alone is
// "Not answering"; with the servo's own flags beside it, the servo answered
// with a status that carried no value: "No value: Checksum".
std::string alarmText(int status);

// A number in printf's words, as the panel shows it (formatted("%.1f V", 12)).
std::string formatted(const char* format, double value);

// "servo 7", as a sentence names it past its start.
std::string servoName(int id);

// What the unit label beside a reading says once a value is read; -1 (a
// failed read) gives "".
std::string speedText(int value);     // "CW 50 (5.6 rpm)": bit 10 is the direction
// The same for Moving Speed: in wheel mode a speed and its direction; in
// joint mode only the pace of a move, whichever way the goal lies, and 0
// is the top speed.
std::string movingSpeedText(int value, bool wheelMode);
std::string positionText(int value);  // "150.1°": 0 to 1023 over 300 degrees
std::string voltageText(int value);   // "12.0 V" from tenths of a volt
std::string torqueText(int value);    // "on" for 1, "off" for 0

// The LED toggle's label and tooltip once the servo was told to switch it
// on or off: what it was last told. Before that the layout's own stand.
std::string ledLabel(bool on);    // "LED on"
std::string ledTooltip(bool on);

// The lines the live view says when it switches itself off.
extern const char liveStoppedSilent[];
extern const char liveStoppedBusy[];

// What the user can do about a line that cannot be used, by the errno behind
// it; 0 stands for end of input (the other end went away).
std::string lineLostHint(int error);

#endif
