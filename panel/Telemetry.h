// The telemetry refresh's readings, which its button and the live view
// both make: a register per Quantity, and what its label says it means.
#ifndef SERVO_PANEL_TELEMETRY_H
#define SERVO_PANEL_TELEMETRY_H

#include <gtk/gtk.h>

#include <string>

#include "LiveSamples.h"
#include "ServoColumns.h"

struct TelemetryReading {
    int address;
    std::string (*meaning)(int value);  // nullptr: the label keeps its unit
};

// In the order of Quantity, which the columns' entries follow.
extern const TelemetryReading telemetryReadings[QUANTITIES];

// A reading into its entry of the column, and its meaning beside it.
void showTelemetry(GtkBuilder* builder, const ServoColumn& column, int quantity, int value);

#endif
