// The panel's actions: one handler per button, connected by name from the
// table of panel handlers.
#ifndef SERVO_PANEL_PANEL_ACTIONS_H
#define SERVO_PANEL_PANEL_ACTIONS_H

#include <gtk/gtk.h>

// The window's builder, loaded at start-up; the handlers find entries in it.
extern GtkBuilder* builderG;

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

}  // extern "C"

// A widget other than an entry that a handler finds in builderG by id.
struct PanelWidget {
    const char* id;
    GType (*type)();
};

// A handler a layout may connect, and what it needs from the layout. The
// table of them is the only way a layout reaches the program's code.
struct PanelHandler {
    const char* name;
    const char* signal;              // the signal whose arguments it takes
    GCallback callback;
    GType (*carrier)();              // what the widget it is connected to must be
    bool entryAsData;                // its user data is the entry it reads a number from
    const char* const* entryIds;     // entries it finds in builderG; nullptr-terminated
    bool enterRuns;                  // Enter in its entry (or entries) runs it
    const PanelWidget* widgets;      // other widgets it finds; ends with a null id; or nullptr
};

// The handler of that name, or nullptr when the panel has none.
const PanelHandler* findPanelHandler(const char* name);

class ActionFeedback;

// What one telemetry refresh read: each servo's present speed, position,
// temperature and voltage (see Quantity), -1 where a read failed.
struct TelemetryReading {
    int values[2][4];
    bool lineTaken;  // false: another program held the line, and nothing was sent
};

// The telemetry refresh as its button runs it, entries and all, within the
// caller's feedback (the live view's, say); the caller words its success.
TelemetryReading refreshTelemetry(ActionFeedback& feedback);

// Stops the servo that hold-to-turn keeps turning, exactly as releasing its
// button does; nothing when none turns. For the cases where the release
// never comes: the window unmapped or closed, the pointer grab broken.
void stopHoldToTurn();

#endif
