// What each servo will answer, as far as servo-gateway knows it: its Status
// Return Level (register 16: whether a write gets a status) and its return
// delay (register 5: how long before a status comes). Only a whole status of
// a READ that covers register 16 sets them; a write to either, or to the id
// or rate, a RESET, and a status nobody awaited make them unknown again.
#ifndef SERVO_GATEWAY_SERVOLEVELS_H
#define SERVO_GATEWAY_SERVOLEVELS_H

#include "BusTiming.h"
#include "ControlTable.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

namespace gateway {

class ServoLevels {
public:
    struct Levels {
        int statusLevel = -1;   // 1 PING and READ, 2 everything; -1 unknown
        Duration returnDelay = Duration(-1);   // negative: unknown
    };

    // The registers read in one go to learn them: Return Delay Time (5) to
    // Status Return Level (16).
    static constexpr int kLearnFrom = ax::RETURN_DELAY_TIME;
    static constexpr int kLearnCount = ax::STATUS_RETURN_LEVEL - ax::RETURN_DELAY_TIME + 1;

    // Whether a write of count bytes at address changes how, or whether, a
    // servo answers.
    static bool touchesConfig(int address, size_t count);

    // A servo's levels; statusLevel -1 while they are not known.
    Levels of(int id) const;
    bool known(int id) const { return of(id).statusLevel >= 0; }
    // The servo's return delay, or the largest there is while it is unknown.
    Duration returnDelay(int id) const;

    // A READ of data at address got a whole status: returns true where it
    // covered register 16, so that the levels are now known.
    bool note(int id, int address, const std::vector<uint8_t>& data);
    // Forgets a servo's levels; true where they were known.
    bool forget(int id);
    void forgetAll();

    // A REG_WRITE to a config register waits for ACTION: the levels of every
    // servo are forgotten when it comes.
    void configRegistered() { configPending_ = true; }
    void actionSent();

private:
    std::map<int, Levels> levels_;
    bool configPending_ = false;
};

}  // namespace gateway

#endif
