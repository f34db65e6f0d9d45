// The live view's plot, drawn with cairo in the widget's own colours and font.
#ifndef SERVO_PANEL_LIVEPLOT_H
#define SERVO_PANEL_LIVEPLOT_H

#include <gtk/gtk.h>

#include "LiveSamples.h"

// The seconds of history the plot shows.
const double plotSeconds = 30.0;

// Draws the present position of both servos over the last plotSeconds of
// the ring, with the spans without a reply shaded; below it the extra
// quantity, unless that is QUANTITIES (none).
void drawLivePlot(GtkWidget* widget, cairo_t* cr, const SampleRing& ring, Quantity extra);

#endif
