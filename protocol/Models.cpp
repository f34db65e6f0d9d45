/*
 * Finds a servo model by number in a fixed table, and falls back to a made-up name and the AX/RX
 * scale when no entry matches.
 */
#include "Models.h"

namespace ax {

namespace {

const Model models[] = {
    {12, "AX-12/AX-12A", 1024, 300.0, true},
    {18, "AX-18", 1024, 300.0, true},
    {300, "AX-12W", 1024, 300.0, true},
    {10, "RX-10", 1024, 300.0, true},
    {24, "RX-24F", 1024, 300.0, true},
    {28, "RX-28", 1024, 300.0, true},
    {64, "RX-64", 1024, 300.0, true},
    {107, "EX-106+", 4096, 250.92, false},
    {29, "MX-28", 4096, 360.0, false},
    {310, "MX-64", 4096, 360.0, false},
    {320, "MX-106", 4096, 360.0, false},
    {360, "MX-12W", 4096, 360.0, false},
};

}  // namespace

const Model* modelByNumber(int number) {
    for (const Model& model : models)
        if (model.number == number)
            return &model;
    return nullptr;
}

std::string modelName(int number) {
    const Model* model = modelByNumber(number);
    return model ? model->name : "model " + std::to_string(number);
}

double degreesPerStep(int number) {
    const Model* model = modelByNumber(number);
    // Divides by steps - 1 because the last position lies at the far end: 4096 steps over 360
    // degrees give 360 / 4095, about 0.088.
    return model ? model->degrees / (model->steps - 1) : 300.0 / 1023;
}

}  // namespace ax
