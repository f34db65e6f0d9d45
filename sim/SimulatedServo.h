// The AX-12 control table (addresses 0 to 49) and one simulated servo on it.
#ifndef GATEWAY_SIM_SIMULATEDSERVO_H
#define GATEWAY_SIM_SIMULATEDSERVO_H

#include <array>
#include <cstdint>
#include <vector>

namespace sim {

constexpr int kTableSize = 50;

// Register addresses the model itself works with.
enum Address {
    kModelNumber = 0,
    kId = 3,
    kCwAngleLimit = 6,
    kCcwAngleLimit = 8,
    kReturnDelayTime = 5,
    kMaxTorque = 14,
    kStatusReturnLevel = 16,
    kLastEepromAddress = 23,
    kTorqueEnable = 24,
    kGoalPosition = 30,
    kMovingSpeed = 32,
    kTorqueLimit = 34,
    kPresentPosition = 36,
    kPresentSpeed = 38,
    kPresentLoad = 40,
    kPresentVoltage = 42,
    kPresentTemperature = 43,
    kRegistered = 44,
    kMoving = 46,
    kLock = 47,
};

struct Register {
    int address;
    int size;            // 1 or 2 bytes, low byte first
    bool writable;
    int defaultValue;
    int minValue;
    int maxValue;
    const char* name;
};

// The register that holds address, or nullptr beyond the table.
const Register* registerAt(int address);

// One servo: its table bytes plus the continuous position behind them.
// Time is in seconds on the monotonic clock, passed in by the caller, so
// motion is worked out lazily at each request.
class SimulatedServo {
public:
    SimulatedServo(int id, int startPosition, double now);

    int id() const { return table_[kId]; }
    // A table byte as it stands, without working out motion.
    int byte(int address) const { return table_[address]; }

    // Each returns the servo's status byte for the instruction.
    int read(int address, int count, uint8_t* out, double now);
    int write(int address, const std::vector<uint8_t>& bytes, double now);
    int registerWrite(int address, const std::vector<uint8_t>& bytes, double now);
    void action(double now);
    void reset(double now);

private:
    using Table = std::array<uint8_t, kTableSize>;

    void loadDefaults();
    int word(int address) const;
    void setWord(int address, int value);
    int checkWrite(int address, const std::vector<uint8_t>& bytes, Table& result) const;
    int checkRegister(const Register& reg, const Table& result) const;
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
