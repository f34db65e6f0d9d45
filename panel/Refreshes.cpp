/*
 * Makes servo reads one exchange per call. The telemetry functions keep no state and work out
 * servo and register from the index alone, while the probe remembers its place in next_.
 */
#include "Refreshes.h"

#include "ControlTable.h"

namespace telemetry {

const int addresses[QUANTITIES] = {ax::PRESENT_SPEED, ax::PRESENT_POSITION,
                                   ax::PRESENT_TEMPERATURE, ax::PRESENT_VOLTAGE};

int exchanges() { return static_cast<int>(servoColumnCount * (1 + QUANTITIES)); }

std::optional<Reading> exchange(int index, ServoRequests& requests) {
    const size_t pings = servoColumnCount;
    const size_t at = static_cast<size_t>(index);
    if (at < pings) {
        requests.ping(servoColumns[at].servo);
        return std::nullopt;
    }
    // With 3 columns and 4 quantities, index 8 is 5 past the pings: column 1, quantity 1, its
    // position.
    const size_t column = (at - pings) / QUANTITIES;
    const int quantity = static_cast<int>((at - pings) % QUANTITIES);
    const int value = requests.read(servoColumns[column].servo, addresses[quantity]);
    if (requests.lineGone())
        return std::nullopt;
    return Reading{column, quantity, value};
}

}  // namespace telemetry

bool ServoProbe::step(ServoRequests& requests) {
    switch (next_) {
    case Next::PING:
        servo_.status = requests.probe(servo_.id);
        // Silence ends the probe after one step; an answer leads to two reads, and a failed model
        // read does not skip the firmware.
        next_ = servo_.status >= 0 ? Next::MODEL : Next::DONE;
        break;
    case Next::MODEL:
        servo_.model = requests.read(servo_.id, ax::MODEL_NUMBER);
        next_ = Next::FIRMWARE;
        break;
    case Next::FIRMWARE:
        servo_.firmware = requests.read(servo_.id, ax::FIRMWARE_VERSION);
        next_ = Next::DONE;
        break;
    case Next::DONE:
        break;
    }
    return !done();
}
