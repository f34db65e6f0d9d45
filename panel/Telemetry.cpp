#include "Telemetry.h"

#include <string>

#include "EntryText.h"
#include "LiveSamples.h"
#include "PanelText.h"

namespace {

// What each Quantity's label says it means; nullptr: the label keeps its unit.
std::string (*const meanings[QUANTITIES])(int value) = {speedText, positionText, nullptr,
                                                        voltageText};

}  // namespace

void showTelemetry(GtkBuilder* builder, const ServoColumn& column, int quantity, int value) {
    showNumber(builder, column.telemetry[quantity], value);
    if (meanings[quantity])
        showMeaning(builder, column.telemetry[quantity], meanings[quantity](value));
}
