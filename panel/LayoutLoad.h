// The window's layout: "layout_lumo.glade" from the working directory, so
// an edited copy is tried without installing it, else the installed one,
// else the copy built into the program.
#ifndef SERVO_PANEL_LAYOUTLOAD_H
#define SERVO_PANEL_LAYOUTLOAD_H

#include <gtk/gtk.h>

// Reads the layout, checks it as data and only then hands that same text to
// the builder. Returns where it came from, or nullptr with the reason
// printed in one line.
const char* loadLayout(GtkBuilder* builder);

#endif
