// Numbers in and out of the window's entries, as the actions read and show
// them.
#ifndef SERVO_PANEL_ENTRYTEXT_H
#define SERVO_PANEL_ENTRYTEXT_H

#include <gtk/gtk.h>

#include "DevCommUsb.h"

#include <optional>
#include <string>

// The number in an entry of servo's column for the register at address,
// by the one rule for typed numbers (typedNumberRefusal): a whole number in
// the register's range, blanks around it allowed. Anything else is said in
// one line naming the entry by its label, and nullopt: nothing is sent.
std::optional<int> numberIn(GtkEntry* entry, int servo, int address, LineObservers& told);

// A reading into the entry of that id.
void showNumber(GtkBuilder* builder, const char* entryId, int value);
// What the panel wrote into the register the entry of that id shows:
// marked as written, not read, until the next reading.
void showWrittenNumber(GtkBuilder* builder, const char* entryId, int value);

// The unit label beside an entry ("unit_" and its id) says what the number
// means, e.g. "CW 50 (5.6 rpm)"; after a failed read (worded as "") it has
// its unit back. A layout without the label loses only that.
void showMeaning(GtkBuilder* builder, const char* entryId, const std::string& meaning);

#endif
