// Who else has the line open, as /proc tells: the programs that would take
// the gateway's replies before the panel sees them, and a modem manager that
// probes serial lines as they appear. Read without opening the line. No GTK.
#ifndef SERVO_PANEL_LINEUSERS_H
#define SERVO_PANEL_LINEUSERS_H

#include <string>
#include <vector>

struct LineUser {
    int pid;
    std::string name;  // its command name, as /proc/PID/comm has it
};

struct LineUsers {
    // Other processes with the line open.
    std::vector<LineUser> holders;
    // The processes at a pseudo-terminal line's far end, holding its master:
    // a simulator or a software gateway, which plays the gateway there.
    std::vector<LineUser> servers;
    // ModemManager processes running.
    std::vector<LineUser> modemManagers;
    // Some processes' descriptors are hidden from this user (another user's),
    // so a holder may be missing.
    bool partial = false;
};

// Looks through procRoot ("/proc", or a tree laid out like it) for the
// processes other than self that have the line open: a descriptor that
// leads to the line's path, to where that link resolves, or to the same
// character device.
LineUsers findLineUsers(const std::string& procRoot, const std::string& line, int self);

// "cat (PID 4242)", "cat (PID 4242) and minicom (PID 99)"; "" for none.
std::string listedUsers(const std::vector<LineUser>& users);

#endif
