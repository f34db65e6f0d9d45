// The exchanges of the reads the panel makes in more than one place: the
// telemetry refresh, which its button and the live view both make, and the
// probe of a servo at an id, which the scan and the factory reset both make.
// Each is a numbered list of exchanges, so that a job of either kind sends
// them one a step. No GTK.
#ifndef SERVO_PANEL_REFRESHES_H
#define SERVO_PANEL_REFRESHES_H

#include <cstddef>
#include <optional>

#include "LiveSamples.h"
#include "ServoRequests.h"

// A ping of each column's servo, then each column's readings, in the order
// of Quantity.
namespace telemetry {

extern const int addresses[QUANTITIES];

int exchanges();

struct Reading {
    size_t column;
    int quantity;
    int value;  // -1 where the read failed
};

// Exchange index of a refresh; the reading it made, if any (a ping makes
// none, and nothing is read once the line is gone).
std::optional<Reading> exchange(int index, ServoRequests& requests);

}  // namespace telemetry

// A servo that answers at an id, as the scan lists it.
struct FoundServo {
    int id;
    int model;     // register 0, or -1 when it could not be read
    int firmware;  // register 2, or -1
    int status;    // the status byte of its answer to PING
};

// Whether a servo answers at an id, and if it does its model number and
// firmware: one exchange a step, the reads only after a ping it answered.
class ServoProbe {
public:
    explicit ServoProbe(int id) : servo_{id, -1, -1, -1} {}
    // One that is over before it began.
    ServoProbe() : servo_{-1, -1, -1, -1}, next_(Next::DONE) {}

    // The next exchange; false once the probe is over (done() says how).
    bool step(ServoRequests& requests);
    bool done() const { return next_ == Next::DONE; }
    // The servo, once done: status -1 when none answered.
    const FoundServo& servo() const { return servo_; }
    bool answered() const { return servo_.status >= 0; }

private:
    enum class Next { PING, MODEL, FIRMWARE, DONE };
    FoundServo servo_;
    Next next_ = Next::PING;
};

#endif
