// Kept apart: the kernel's termios2 and the C library's termios cannot share
// a source file.
#include "CustomBaud.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace gateway {

bool setCustomBaud(int fd, long baud)
{
    struct termios2 tio;
    if (ioctl(fd, TCGETS2, &tio) != 0)
        return false;
    tio.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
    tio.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    tio.c_ispeed = static_cast<speed_t>(baud);
    tio.c_ospeed = static_cast<speed_t>(baud);
    return ioctl(fd, TCSETS2, &tio) == 0;
}

long customBaud(int fd)
{
    struct termios2 tio;
    if (ioctl(fd, TCGETS2, &tio) != 0)
        return -1;
    return static_cast<long>(tio.c_ospeed);
}

}  // namespace gateway
