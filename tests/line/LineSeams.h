// Seams around the terminal calls of the channel, linked into the channel
// tests with -Wl,--wrap: they record what is handed to the driver (a
// pseudo-terminal drops character size and parity), inject failures, and
// stand in for a serial driver's modem-line and serial-flag requests.
#ifndef SERVO_PANEL_TESTS_LINESEAMS_H
#define SERVO_PANEL_TESTS_LINESEAMS_H

#include <termios.h>

#include <vector>

namespace seams {

// Every struct passed to tcsetattr, in order.
extern std::vector<struct termios> applied;

// The next this many tcgetattr calls fail with EIO.
extern int tcgetattrFailures;

// The next this many tcsetattr calls change nothing and fail with EIO.
extern int tcsetattrFailures;

// The next this many close calls release the descriptor and report EIO.
extern int closeFailures;

// A serial driver answering TIOCMGET/TIOCMSET and TIOCGSERIAL/TIOCSSERIAL
// for every descriptor while active.
struct FakeDriver {
    bool active = false;
    bool modemGetFails = false;
    int modemLines = 0;
    int modemSets = 0;
    bool serialSupported = false;
    int serialFlags = 0;
    int serialSets = 0;
};
extern FakeDriver driver;

void reset();

}  // namespace seams

#endif
