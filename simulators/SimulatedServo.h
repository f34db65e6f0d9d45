// One simulated servo of the AX family: its control table as the shared
// register table lays it out, and the servo's behaviour behind it: motion
// towards a goal or in wheel mode, registered writes, the Range, Angle limit
// and Instruction errors, and the rate its UART runs at. Any model number can
// stand in register 0; the table stays the AX one.
#ifndef SERVO_SIMULATORS_SIMULATEDSERVO_H
#define SERVO_SIMULATORS_SIMULATEDSERVO_H

#include "ControlTable.h"
#include "Terminal.h"

#include <array>
#include <cstdint>
#include <vector>

namespace sim {

// What a servo starts as: an AX-12 as it leaves the factory, unless said
// otherwise.
struct ServoSetup {
    int id = 1;
    int model = 12;       // register 0
    int baudValue = 1;    // register 4: 2000000 / (value + 1) bits per second
};

// One servo: its table bytes plus the continuous position behind them.
// Time is in seconds on the monotonic clock, passed in by the caller, so
// motion is worked out lazily at each request.
class SimulatedServo {
public:
    SimulatedServo(const ServoSetup& setup, int startPosition, term::Instant now);

    // A UART takes bytes whose rate is within a few per cent of its own; the
    // servo's documentation allows 3 %, which 115200 against 117647 is in.
    static constexpr double kRateTolerance = 0.03;
    // The register 4 value whose rate is nearest to baud, or -1 when none is
    // within the tolerance.
    static int baudValueFor(double baud);
    static double rateOf(int baudValue) { return 2000000.0 / (baudValue + 1); }

    int id() const { return table_[ax::ID]; }
    // The rate the servo's register 4 sets, and whether bytes sent at
    // lineRate reach it as sent.
    double baudRate() const { return rateOf(table_[ax::BAUD_RATE]); }
    bool hears(double lineRate) const;
    // A table byte as it stands, without working out motion.
    int byte(int address) const { return table_[address]; }

    // Each returns the servo's status byte for the instruction.
    int read(int address, int count, uint8_t* out, term::Instant now);
    int write(int address, const std::vector<uint8_t>& bytes, term::Instant now);
    int registerWrite(int address, const std::vector<uint8_t>& bytes, term::Instant now);
    // ACTION with nothing registered is an Instruction error, as the
    // servo's documentation has it.
    int action(term::Instant now);
    // Back to the factory: id 1 at 1 Mbps, every register at its initial
    // value, but for the model number; the horn stays where it is.
    void reset(term::Instant now);
    // A hand turns the horn to position: only while the torque is off
    // (false otherwise, and nothing changes). The goal stays as it was,
    // as a real servo's does.
    bool moveByHand(int position, term::Instant now);

private:
    using Table = std::array<uint8_t, ax::TABLE_SIZE>;

    void loadDefaults();
    int word(int address) const;
    void setWord(int address, int value);
    int checkWrite(int address, const std::vector<uint8_t>& bytes, Table& result) const;
    int checkRegister(const ax::Register& reg, const Table& result) const;
    bool wheelMode() const;
    void advance(term::Instant now);
    void turnWheel(double dt);
    void seekGoal(double dt);
    void showMotion(int speedValue, bool moving);

    Table table_{};
    int model_;
    double position_;    // in position units, fractional between requests
    term::Instant lastUpdate_;
    int pendingAddress_ = -1;
    std::vector<uint8_t> pendingBytes_;
};

}  // namespace sim

#endif
