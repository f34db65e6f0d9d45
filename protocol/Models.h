// Servo models by the number in their register 0: the name to show and how
// their positions map to degrees.
#ifndef SERVO_PROTOCOL_MODELS_H
#define SERVO_PROTOCOL_MODELS_H

#include <string>

namespace ax {

struct Model {
    int number;
    const char* name;
    int steps;        // positions 0 to steps - 1 ...
    double degrees;   // ... cover this many degrees, the last at the far end
    bool axFamily;    // has the AX/RX control table; others may differ past the common registers
};

// The model with that number, or nullptr for one the panel does not know.
const Model* modelByNumber(int number);

// "AX-12/AX-12A", or "model N" for an unknown number.
std::string modelName(int number);

// Degrees per position step of a model; AX/RX's (1024 steps over 300
// degrees, 1023 at 300) for one the panel does not know.
double degreesPerStep(int number);

}  // namespace ax

#endif
