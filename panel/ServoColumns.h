// The window's servo columns: a row per column, with the servo it addresses
// and the ids of its widgets in the layout: those the panel finds by id and
// those its handlers connect to. The rest of the panel loops over this
// table; nothing else knows how many columns there are. No GTK.
#ifndef SERVO_PANEL_SERVOCOLUMNS_H
#define SERVO_PANEL_SERVOCOLUMNS_H

#include <cstddef>

struct ServoColumn {
    int servo;  // its bus id
    // The telemetry refresh's entries, in the order of Quantity (present
    // speed, position, temperature, voltage), and the settings refresh's
    // (moving speed, CW and CCW angle limit, torque enable).
    const char* telemetry[4];
    const char* settings[4];
    const char* alarms;    // the label beside the heading
    const char* syncGoal;  // its goal for the synchronised move
    // The commands, each a button and the entry it takes its number from:
    // hold-to-turn and its turning speed, goal position, moving speed; and
    // the LED's toggle. Their handlers are named after them, on_<id>_<signal>.
    const char* holdButton;
    const char* turnEntry;
    const char* goalButton;
    const char* goalEntry;
    const char* speedButton;
    const char* speedEntry;
    const char* ledToggle;
    double plotColour[3];  // red, green, blue
};

// Blue and orange in the plot: told apart with the commonest kinds of colour
// blindness too.
inline constexpr ServoColumn servoColumns[] = {
    {1,
     {"entry1", "entry2", "entry3", "entry4"},
     {"entry9", "entry10", "entry17", "entry21"},
     "alarms1",
     "entry23",
     "button2", "entry7",
     "button4", "entry5",
     "button6", "entry6",
     "togglebutton1",
     {0.11, 0.44, 0.85}},
    {2,
     {"entry11", "entry12", "entry13", "entry14"},
     {"entry18", "entry19", "entry20", "entry22"},
     "alarms2",
     "entry24",
     "button3", "entry27",
     "button5", "entry15",
     "button7", "entry16",
     "togglebutton2",
     {0.90, 0.38, 0.0}},
};

inline constexpr size_t servoColumnCount = sizeof servoColumns / sizeof servoColumns[0];

// The column of a servo, or nullptr for one the window has none for.
inline const ServoColumn* columnOf(int servo) {
    for (const ServoColumn& column : servoColumns)
        if (column.servo == servo)
            return &column;
    return nullptr;
}

#endif
