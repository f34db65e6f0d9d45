// Writing the samples: the text, then the file, written whole or not at all
// (SaveFile.h).
#include "SampleCsv.h"

#include <stdio.h>

#include "SaveFile.h"

const char sampleCsvHeader[] =
    "time_s,servo,present_speed,present_position,present_temperature,present_voltage";

namespace {

void appendRow(std::string& text, const LiveSample& sample, size_t column) {
    char field[32];
    snprintf(field, sizeof field, "%.3f,%d", sample.seconds, servoColumns[column].servo);
    text += field;
    // A missing value still gets its comma, so later fields stay under their headings: 1.5
    // seconds, servo 1 and values 0, 512, noValue, 120 give "1.500,1,0,512,,120".
    for (int value : sample.values[column]) {
        text += ',';
        if (value != noValue)
            text += std::to_string(value);
    }
    text += '\n';
}

}  // namespace

// With two servo columns, ten samples give twenty rows after the header; an empty ring gives the
// header alone.
std::string samplesCsv(const SampleRing& ring) {
    std::string text = std::string(sampleCsvHeader) + "\n";
    for (int i = 0; i < ring.size(); ++i)
        for (size_t column = 0; column < servoColumnCount; ++column)
            appendRow(text, ring.at(i), column);
    return text;
}

std::string saveSamplesCsv(const SampleRing& ring, const std::string& path) {
    return saveFileWhole(path, samplesCsv(ring));
}
