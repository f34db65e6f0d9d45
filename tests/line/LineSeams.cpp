/*
 * Stands in for tcsetattr, tcgetattr, ioctl and close, so that a test decides how the next calls
 * turn out. A test sets the failure counters and the driver's fields beforehand; the wrappers
 * count the failures down, record or answer the call, and otherwise pass it to the real function.
 * The results land in the same globals, which the test reads afterwards. That state outlives a
 * test, so reset() has to run between tests.
 */
#include "LineSeams.h"

#include <errno.h>
#include <linux/serial.h>
#include <stdarg.h>
#include <string.h>
#include <sys/ioctl.h>

namespace seams {

std::vector<struct termios> applied;
int tcgetattrFailures = 0;
int tcsetattrFailures = 0;
int closeFailures = 0;
FakeDriver driver;

void reset() {
    applied.clear();
    tcgetattrFailures = 0;
    tcsetattrFailures = 0;
    closeFailures = 0;
    driver = FakeDriver();
}

}  // namespace seams

extern "C" {

// With --wrap the linker binds these names to the real functions and plain calls to the __wrap_
// ones; C linkage keeps the names unmangled so that they match.
int __real_tcsetattr(int fd, int action, const struct termios* settings);
int __real_tcgetattr(int fd, struct termios* settings);
int __real_ioctl(int fd, unsigned long request, void* arg);
int __real_close(int fd);

int __wrap_tcsetattr(int fd, int action, const struct termios* settings) {
    if (seams::tcsetattrFailures > 0) {
        --seams::tcsetattrFailures;
        errno = EIO;
        return -1;
    }
    // Recorded before the real call, so the copy holds what was asked for; a call failed by the
    // counter above leaves no entry.
    if (settings)
        seams::applied.push_back(*settings);
    return __real_tcsetattr(fd, action, settings);
}

int __wrap_tcgetattr(int fd, struct termios* settings) {
    if (seams::tcgetattrFailures > 0) {
        --seams::tcgetattrFailures;
        errno = EIO;
        return -1;
    }
    return __real_tcgetattr(fd, settings);
}

static int fakeModemLines(unsigned long request, void* arg) {
    int* lines = static_cast<int*>(arg);
    if (request == TIOCMSET) {
        seams::driver.modemLines = *lines;
        ++seams::driver.modemSets;
        return 0;
    }
    if (seams::driver.modemGetFails) {
        errno = ENOTTY;
        return -1;
    }
    *lines = seams::driver.modemLines;
    return 0;
}

static int fakeSerialFlags(unsigned long request, void* arg) {
    struct serial_struct* serial = static_cast<struct serial_struct*>(arg);
    if (!seams::driver.serialSupported) {
        errno = ENOTTY;
        return -1;
    }
    if (request == TIOCSSERIAL) {
        seams::driver.serialFlags = serial->flags;
        ++seams::driver.serialSets;
        return 0;
    }
    // A read fills in flags and leaves the other fields zero, and a set stores nothing but flags.
    memset(serial, 0, sizeof *serial);
    serial->flags = seams::driver.serialFlags;
    return 0;
}

int __wrap_ioctl(int fd, unsigned long request, ...) {
    va_list args;
    va_start(args, request);
    void* arg = va_arg(args, void*);
    va_end(args);
    if (seams::driver.active) {
        if (request == TIOCMGET || request == TIOCMSET)
            return fakeModemLines(request, arg);
        if (request == TIOCGSERIAL || request == TIOCSSERIAL)
            return fakeSerialFlags(request, arg);
    }
    return __real_ioctl(fd, request, arg);
}

int __wrap_close(int fd) {
    // The descriptor is really closed before a failure is reported, so an injected EIO leaks
    // nothing.
    int result = __real_close(fd);
    if (seams::closeFailures > 0) {
        --seams::closeFailures;
        errno = EIO;
        return -1;
    }
    return result;
}

}  // extern "C"
