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

// Writes samplesCsv(ring) to a temporary file beside path and renames it
// over path only once it is complete and on the disk, so path holds either
// what it held before or the whole new file. Returns "" or, when nothing
// was written under path, the system's reason (strerror).
std::string saveSamplesCsv(const SampleRing& ring, const std::string& path);

#endif
