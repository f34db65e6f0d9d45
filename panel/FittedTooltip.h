// Tooltips that fit the screen. GTK places a tooltip by the size its window
// had for the tooltip before, and grows it afterwards, so a tall tooltip
// after a short one (a button's, then the status line's list of checks)
// runs off the bottom of the screen rather than opening upwards.
#ifndef SERVO_PANEL_FITTEDTOOLTIP_H
#define SERVO_PANEL_FITTEDTOOLTIP_H

#include <gtk/gtk.h>

// Gives widget's tooltip text its own label, and the tooltip window that
// label's size before GTK places it.
void fitTooltip(GtkWidget* widget);

#endif
