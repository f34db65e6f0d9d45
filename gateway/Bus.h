// What the gateway core needs of the servo bus behind its port 1: the
// protocol 1.0 operations, by servo id. Two implementations: the simulated
// servos (SimulatedBus) and a real bus on a serial line (SerialBus).
#ifndef SERVO_GATEWAY_BUS_H
#define SERVO_GATEWAY_BUS_H

#include "StatusFlags.h"
#include "Terminal.h"

#include <cstdint>
#include <vector>

namespace gateway {

struct SyncEntry {
    int id;
    std::vector<uint8_t> data;
};

// A status is the servo's protocol 1.0 error flags, or DEVICE_TIMEOUT_BIT
// (the gateway's bit 7) for an operation that no servo answered.
class Bus {
public:
    virtual ~Bus() = default;

    // A gateway request begins; its bus work must end in good time.
    virtual void beginRequest() {}

    virtual int ping(int id) = 0;
    // On success out holds count bytes; on failure its contents are unspecified.
    virtual int read(int id, int address, int count, std::vector<uint8_t>& out) = 0;
    virtual int write(int id, int address, const std::vector<uint8_t>& data) = 0;
    virtual int regWrite(int id, int address, const std::vector<uint8_t>& data) = 0;
    virtual int reset(int id) = 0;
    // Broadcasts: no servo answers them.
    virtual void action() = 0;
    virtual void syncWrite(int address, int width, const std::vector<SyncEntry>& entries) = 0;

    // A descriptor whose hangup the front end watches while it waits for
    // requests (-1: none), and what to do when it reports one.
    virtual int lineFd() const { return -1; }
    virtual void lineHungUp() {}
    // A bus whose line went away and is waited for: when to look for it
    // next (never: nothing to look for), and the look itself, which ends in
    // a small part of a request's budget.
    virtual term::Deadline returnDue() const { return term::Deadline::never(); }
    virtual void lookForReturn() {}
    // False once the bus is gone for good: the program then ends.
    virtual bool usable() const { return true; }
};

}  // namespace gateway

#endif
