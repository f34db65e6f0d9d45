// The line settings in the order the channel applies them, each step's
// failure said and passed over.
#include "LineSettings.h"

#include <errno.h>

#include <string.h>
#include <sys/ioctl.h>
#include <termios.h>

namespace {

speed_t speedConstant(int baudRate) {
    switch (baudRate) {
    case 600: return B600;
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
    case 460800: return B460800;
    case 576000: return B576000;
    case 921600: return B921600;
    default: return B115200;
    }
}

// Parities 3 and 4 are not offered; they fall back to 8 bits, no parity.
tcflag_t characterSize(int dataBits, int parity) {
    switch (dataBits) {
    case 5: return CS5;
    case 6: return CS6;
    case 7: return (parity == 3 || parity == 4) ? CS8 : CS7;
    default: return CS8;
    }
}

// Everything not named here (speed bits, HUPCL, ...) keeps its value.
tcflag_t controlFlags(tcflag_t base, int dataBits, int parity, int stopBits) {
    tcflag_t flags = base & ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    flags |= characterSize(dataBits, parity) | CREAD | CLOCAL;
    if (parity == 1)
        flags |= PARENB | PARODD;
    else if (parity == 2)
        flags |= PARENB;
    if (stopBits == 2)
        flags |= CSTOPB;
    return flags;
}

void makeRaw(struct termios& settings, int baudRate, int dataBits, int parity,
             int stopBits, bool xonXoff) {
    speed_t speed = speedConstant(baudRate);
    cfsetospeed(&settings, speed);
    cfsetispeed(&settings, speed);
    settings.c_cflag = controlFlags(settings.c_cflag, dataBits, parity, stopBits);
    settings.c_lflag = 0;
    settings.c_oflag = 0;
    settings.c_iflag = xonXoff ? (IGNBRK | IXON | IXOFF) : IGNBRK;
    settings.c_cc[VTIME] = 1;
    settings.c_cc[VMIN] = 1;
}

void applySettings(int fd, const struct termios& settings, LineObservers& told) {
    if (tcsetattr(fd, TCSANOW, &settings) == -1)
        told.reportSystemError(Trouble::NOTE, "CommChannel::setNewSettings(): tcsetattr()", errno);
}

// A failed read leaves the word at 0, so RTS is then asked for alone.
void raiseRts(int fd) {
    int modemLines = 0;
    ioctl(fd, TIOCMGET, &modemLines);
    modemLines |= TIOCM_RTS;
    ioctl(fd, TIOCMSET, &modemLines);
}

}  // namespace

void LineSettings::apply(int fd, LineObservers& told) const {
    struct termios settings;
    if (tcgetattr(fd, &settings) == -1) {
        told.reportSystemError(Trouble::NOTE, "CommChannel::setNewSettings(): tcgetattr()", errno);
        memset(&settings, 0, sizeof settings);
    }
    makeRaw(settings, baudRate, dataBits, parity, stopBits, xonXoff);
    applySettings(fd, settings, told);
    raiseRts(fd);

    // Flow control goes on top of what the driver accepted in the first pass.
    struct termios accepted;
    if (tcgetattr(fd, &accepted) == -1)
        told.reportSystemError(Trouble::NOTE, "CommChannel::setNewSettings(): tcgetattr()", errno);
    else
        settings = accepted;
    if (rtsCts)
        settings.c_cflag |= CRTSCTS;
    else
        settings.c_cflag &= ~CRTSCTS;
    applySettings(fd, settings, told);
}
