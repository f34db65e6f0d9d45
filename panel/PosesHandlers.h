// The Poses window's handlers, exported under the names its layout knows
// them by. Each is one call of the window's action.
#ifndef SERVO_PANEL_POSESHANDLERS_H
#define SERVO_PANEL_POSESHANDLERS_H

#include <gtk/gtk.h>

extern "C" {

void on_posesbutton_clicked(GtkButton* button, gpointer data);
gboolean on_poseswindow_delete_event(GtkWidget* widget, GdkEvent* event, gpointer data);
void on_posetorque_toggled(GtkToggleButton* toggle, gpointer data);
void on_posecapture_clicked(GtkButton* button, gpointer data);
void on_posedelete_clicked(GtkButton* button, gpointer data);
void on_poseup_clicked(GtkButton* button, gpointer data);
void on_posedown_clicked(GtkButton* button, gpointer data);
void on_poseplay_clicked(GtkButton* button, gpointer data);
void on_poseloop_toggled(GtkToggleButton* toggle, gpointer data);
void on_posestop_clicked(GtkButton* button, gpointer data);
void on_posesave_clicked(GtkButton* button, gpointer data);
void on_poseopen_clicked(GtkButton* button, gpointer data);

}  // extern "C"

#endif
