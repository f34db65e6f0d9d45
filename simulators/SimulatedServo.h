// One simulated AX-12: its control table as the shared register table lays
// it out, and the servo's behaviour behind it: motion towards a goal or in
// wheel mode, registered writes, and the Range and Angle limit errors.
#ifndef SERVO_SIMULATORS_SIMULATEDSERVO_H
#define SERVO_SIMULATORS_SIMULATEDSERVO_H

#include "ControlTable.h"

#include <array>
#include <cstdint>
#include <vector>

namespace sim {

// One servo: its table bytes plus the continuous position behind them.
// Time is in seconds on the monotonic clock, passed in by the caller, so
// motion is worked out lazily at each request.
class SimulatedServo {
public:
    SimulatedServo(int id, int startPosition, double now);

    int id() const { return table_[ax::ID]; }
    // A table byte as it stands, without working out motion.
    int byte(int address) const { return table_[address]; }

    // Each returns the servo's status byte for the instruction.
    int read(int address, int count, uint8_t* out, double now);
    int write(int address, const std::vector<uint8_t>& bytes, double now);
    int registerWrite(int address, const std::vector<uint8_t>& bytes, double now);
    void action(double now);
    void reset(double now);

private:
    using Table = std::array<uint8_t, ax::TABLE_SIZE>;

    void loadDefaults();
    int word(int address) const;
    void setWord(int address, int value);
    int checkWrite(int address, const std::vector<uint8_t>& bytes, Table& result) const;
    int checkRegister(const ax::Register& reg, const Table& result) const;
    bool wheelMode() const;
    void advance(double now);
    void turnWheel(double dt);
    void seekGoal(double dt);
    void showMotion(int speedValue, bool moving);

    Table table_{};
    double position_;    // in position units, fractional between requests
    double lastUpdate_;
    int pendingAddress_ = -1;
    std::vector<uint8_t> pendingBytes_;
};

}  // namespace sim

#endif
