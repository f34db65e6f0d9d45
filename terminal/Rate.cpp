// A terminal's rate through the kernel's termios2, which takes any rate.
// Kept apart: termios2 and the C library's termios cannot share a source
// file.
#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace term {

namespace {

struct Speed {
    long baud;
    unsigned constant;
};

const Speed kSpeeds[] = {
    {50, B50}, {75, B75}, {110, B110}, {134, B134}, {150, B150}, {200, B200}, {300, B300},
    {600, B600}, {1200, B1200}, {1800, B1800}, {2400, B2400}, {4800, B4800}, {9600, B9600},
    {19200, B19200}, {38400, B38400}, {57600, B57600}, {115200, B115200}, {230400, B230400},
    {460800, B460800}, {500000, B500000}, {576000, B576000}, {921600, B921600},
    {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000}, {2000000, B2000000},
    {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
};

}  // namespace

bool setRate(int fd, long baud) {
    struct termios2 tio;
    // TCSETS2 writes the whole structure, so the current one is read first and the modes already
    // set survive the change of rate.
    if (ioctl(fd, TCGETS2, &tio) != 0)
        return false;
    // Stands when no row matches: 250000 goes out as BOTHER with the number in c_ospeed, 115200 as
    // B115200.
    unsigned constant = BOTHER;
    for (const Speed& s : kSpeeds)
        if (s.baud == baud)
            constant = s.constant;
    // Old rate bits would mix with the new constant if left. An input field of zero makes the
    // input rate follow the output rate.
    tio.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
    tio.c_cflag |= constant;
    tio.c_ispeed = static_cast<speed_t>(baud);
    tio.c_ospeed = static_cast<speed_t>(baud);
    return ioctl(fd, TCSETS2, &tio) == 0;
}

long rate(int fd) {
    struct termios2 tio;
    if (ioctl(fd, TCGETS2, &tio) != 0)
        return -1;
    // The numeric rate wins; the table serves only when the kernel left that number at 0.
    if ((tio.c_cflag & CBAUD) == BOTHER || tio.c_ospeed != 0)
        return static_cast<long>(tio.c_ospeed);
    for (const Speed& s : kSpeeds)
        if ((tio.c_cflag & CBAUD) == s.constant)
            return s.baud;
    // The constant has no row, as with B0. Callers can tell this from the -1 of a failed read.
    return 0;
}

}  // namespace term
