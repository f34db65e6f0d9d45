// The live view's samples as a CSV file, written whole or not at all. No GTK.
#ifndef SERVO_PANEL_SAMPLECSV_H
#define SERVO_PANEL_SAMPLECSV_H

#include <string>

#include "LiveSamples.h"

// The header line, without its newline.
extern const char sampleCsvHeader[];

// The samples as CSV text: the header, then a row per sample and servo,
// oldest first; a failed read is an empty field.
std::string samplesCsv(const SampleRing& ring);

// Writes samplesCsv(ring) to the file path names, whole or not at all, by
// the rules of saveFileWhole (SaveFile.h). Returns "" or the reason nothing
// was written.
std::string saveSamplesCsv(const SampleRing& ring, const std::string& path);

#endif
