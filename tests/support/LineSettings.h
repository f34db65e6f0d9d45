// A terminal's settings as any program that opens it sees them now: what a
// test compares before and after a program had the line.
#ifndef SERVO_PANEL_TESTS_LINESETTINGS_H
#define SERVO_PANEL_TESTS_LINESETTINGS_H

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <string>

// Zeroed when the terminal cannot be opened.
inline struct termios settingsOf(const std::string& path)
{
    struct termios tio {};
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd >= 0) {
        tcgetattr(fd, &tio);
        close(fd);
    }
    return tio;
}

#endif
