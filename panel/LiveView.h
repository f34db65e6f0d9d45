// The live view: the telemetry refresh run again and again from the main
// loop while the Live toggle is on, its samples kept in a ring, plotted,
// and saved as CSV on request.
#ifndef SERVO_PANEL_LIVEVIEW_H
#define SERVO_PANEL_LIVEVIEW_H

#include <gtk/gtk.h>

#include "LiveSamples.h"
#include "panel_actions.h"

// What the live toggle's handler finds by id: the rate and the plot.
extern const PanelWidget liveViewWidgets[];

// The lines the live view says when it switches itself off.
extern const char liveStoppedSilent[];
extern const char liveStoppedBusy[];

// Refreshes in a row that failed before the live view switches itself off.
const int liveFailuresToStop = 3;

// The samples recorded since the live view was last switched on.
const SampleRing& liveSamples();

extern "C" {

void on_livetoggle_toggled(GtkToggleButton* toggle, gpointer data);
gboolean on_plot_draw(GtkWidget* widget, cairo_t* cr, gpointer data);
void on_plotquantity_changed(GtkComboBox* combo, gpointer data);
void on_savecsv_clicked(GtkButton* button, gpointer data);

}  // extern "C"

#endif
