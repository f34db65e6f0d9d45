/*
 * Pairs each quantity with its register and wording, and puts a reading into its column's entry
 * and label.
 */
#include "Telemetry.h"

#include "ControlTable.h"
#include "EntryText.h"
#include "PanelText.h"

const TelemetryReading telemetryReadings[QUANTITIES] = {
    {ax::PRESENT_SPEED, speedText},
    {ax::PRESENT_POSITION, positionText},
    {ax::PRESENT_TEMPERATURE, nullptr},
    {ax::PRESENT_VOLTAGE, voltageText},
};

void showTelemetry(GtkBuilder* builder, const ServoColumn& column, int quantity, int value) {
    // quantity indexes both tables, so it must be from 0 to 3.
    const TelemetryReading& reading = telemetryReadings[quantity];
    showNumber(builder, column.telemetry[quantity], value);
    if (reading.meaning)
        showMeaning(builder, column.telemetry[quantity], reading.meaning(value));
}
