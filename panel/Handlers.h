// The handlers a layout connects: one body per kind of action, with the
// servo's column as data, and the exported handlers under the names layouts
// know them by, each one line into its body. A handler finds the panel, and
// a column's handler its column, on the widget it is connected to, where
// the handler table bound them: no handler reaches the panel through a
// global.
#ifndef SERVO_PANEL_HANDLERS_H
#define SERVO_PANEL_HANDLERS_H

#include <gtk/gtk.h>

class Panel;
struct ServoColumn;

// What the handlers of object act on; a column's for a column's handler.
void bindHandlers(GObject* object, Panel& panel, const ServoColumn* column = nullptr);
// The panel bound to object, while it may act (not once it closes or quits).
Panel* actingPanel(gpointer object);
// The panel bound to object, even while it closes.
Panel* boundPanel(gpointer object);

// The bodies of a column's commands, connected under each column's names.
gboolean holdPressed(GtkWidget* button, GdkEvent* event, gpointer speedEntry);
gboolean holdReleased(GtkWidget* button, GdkEvent* event, gpointer data);
gboolean holdKey(GtkWidget* button, GdkEvent* event, gpointer speedEntry);
void goalClicked(GtkButton* button, gpointer goalEntry);
void speedClicked(GtkButton* button, gpointer speedEntry);
void ledToggled(GtkToggleButton* toggle, gpointer data);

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
