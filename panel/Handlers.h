// The handlers a layout connects, exported under the names layouts know
// them by. Each is one call of the panel's action with its servo's column.
#ifndef SERVO_PANEL_HANDLERS_H
#define SERVO_PANEL_HANDLERS_H

#include <gtk/gtk.h>

extern "C" {

void on_button1_clicked(GtkButton* button, gpointer data);
void on_button8_clicked(GtkButton* button, gpointer data);
gboolean on_button2_button_press_event(GtkWidget* widget, GdkEvent* event, gpointer entry);
gboolean on_button2_button_release_event(GtkWidget* widget, GdkEvent* event, gpointer data);
gboolean on_button3_button_press_event(GtkWidget* widget, GdkEvent* event, gpointer entry);
gboolean on_button3_button_release_event(GtkWidget* widget, GdkEvent* event, gpointer data);
gboolean on_button2_key_press_event(GtkWidget* widget, GdkEvent* event, gpointer entry);
gboolean on_button2_key_release_event(GtkWidget* widget, GdkEvent* event, gpointer data);
gboolean on_button3_key_press_event(GtkWidget* widget, GdkEvent* event, gpointer entry);
gboolean on_button3_key_release_event(GtkWidget* widget, GdkEvent* event, gpointer data);
void on_button4_clicked(GtkButton* button, gpointer entry);
void on_button5_clicked(GtkButton* button, gpointer entry);
void on_button6_clicked(GtkButton* button, gpointer entry);
void on_button7_clicked(GtkButton* button, gpointer entry);
void on_togglebutton1_toggled(GtkToggleButton* toggle, gpointer data);
void on_togglebutton2_toggled(GtkToggleButton* toggle, gpointer data);
void on_button9_clicked(GtkButton* button, gpointer data);

void on_livetoggle_toggled(GtkToggleButton* toggle, gpointer data);
gboolean on_plot_draw(GtkWidget* widget, cairo_t* cr, gpointer data);
void on_plotquantity_changed(GtkComboBox* combo, gpointer data);
void on_savecsv_clicked(GtkButton* button, gpointer data);

// The window's close request: a servo left turning is stopped first.
gboolean delete_event(GtkWidget* widget, GdkEvent* event, gpointer data);

}  // extern "C"

#endif
