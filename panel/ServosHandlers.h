// The Servos window's handlers, exported under the names its layout knows
// them by. Each is one call of the window's action.
#ifndef SERVO_PANEL_SERVOSHANDLERS_H
#define SERVO_PANEL_SERVOSHANDLERS_H

#include <gtk/gtk.h>

extern "C" {

void on_inspectbutton_clicked(GtkButton* button, gpointer data);
gboolean on_servoswindow_delete_event(GtkWidget* widget, GdkEvent* event, gpointer data);
void on_scanbutton_clicked(GtkButton* button, gpointer data);
void on_scancancel_clicked(GtkButton* button, gpointer data);
void on_servolist_selection_changed(GtkTreeSelection* selection, gpointer data);
void on_controltable_selection_changed(GtkTreeSelection* selection, gpointer data);
void on_tablerefresh_clicked(GtkButton* button, gpointer data);
void on_registerwrite_clicked(GtkButton* button, gpointer data);
void on_resetbutton_clicked(GtkButton* button, gpointer data);

}  // extern "C"

#endif
