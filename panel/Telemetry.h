// The telemetry refresh's readings in the window, which its button and the
// live view both show: each into its entry, and what it means beside it.
#ifndef SERVO_PANEL_TELEMETRY_H
#define SERVO_PANEL_TELEMETRY_H

#include <gtk/gtk.h>

#include "ServoColumns.h"

// A reading (of Quantity quantity) into its entry of the column, and its
// meaning beside it.
void showTelemetry(GtkBuilder* builder, const ServoColumn& column, int quantity, int value);

#endif
