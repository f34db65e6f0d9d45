// The exported handlers: each the panel's action with its column. Once the
// line is lost and the panel closing, nothing starts: the message is up,
// and only its button is left.
#include "Handlers.h"

#include "Panel.h"

namespace {

// The columns are told apart by position alone: buttons 2, 4 and 6 and the first toggle act on the
// first, buttons 3, 5 and 7 and the second toggle on the second.
const ServoColumn& first = servoColumns[0];
const ServoColumn& second = servoColumns[1];

// The panel, while it may act.
Panel* acting() {
    // Asked again for every event, so a handler that is still connected does nothing once
    // closing() holds.
    Panel* panel = Panel::current();
    return panel && !panel->closing() ? panel : nullptr;
}

// The event itself is not passed on, so any mouse button counts, and a double click arrives as
// further presses of the same column. TRUE ends the event's handling here, whether or not a panel
// acted.
gboolean press(const ServoColumn& column, GtkWidget* button, gpointer entry) {
    if (Panel* panel = acting())
        panel->pressHold(column, button, GTK_ENTRY(entry), HeldBy::POINTER);
    return TRUE;
}

gboolean release(const ServoColumn& column) {
    if (Panel* panel = acting())
        panel->releaseHold(column);
    return TRUE;
}

// Without an acting panel the key is swallowed, and the short circuit keeps the null panel from
// being used; otherwise holdKey decides whether the key goes on to GTK.
gboolean key(const ServoColumn& column, GtkWidget* button, GdkEvent* event, gpointer entry) {
    Panel* panel = acting();
    return !panel || panel->holdKey(column, button, event, GTK_ENTRY(entry));
}

}  // namespace

extern "C" {

G_MODULE_EXPORT void on_button1_clicked(GtkButton*, gpointer) {
    if (Panel* panel = acting()) panel->refreshTelemetry();
}

G_MODULE_EXPORT void on_button8_clicked(GtkButton*, gpointer) {
    if (Panel* panel = acting()) panel->refreshSettings();
}

// entry is the connection's data. connectHandlers has checked that it is a GtkEntry before
// connecting, so the casts below rely on that table.
G_MODULE_EXPORT gboolean on_button2_button_press_event(GtkWidget* w, GdkEvent*, gpointer entry) {
    return press(first, w, entry);
}

G_MODULE_EXPORT gboolean on_button2_button_release_event(GtkWidget*, GdkEvent*, gpointer) {
    return release(first);
}

G_MODULE_EXPORT gboolean on_button3_button_press_event(GtkWidget* w, GdkEvent*, gpointer entry) {
    return press(second, w, entry);
}

G_MODULE_EXPORT gboolean on_button3_button_release_event(GtkWidget*, GdkEvent*, gpointer) {
    return release(second);
}

G_MODULE_EXPORT gboolean on_button2_key_press_event(GtkWidget* w, GdkEvent* e, gpointer entry) {
    return key(first, w, e, entry);
}

// A release hands on no entry, so holdKey gets null for it and the typed speed only with a press.
G_MODULE_EXPORT gboolean on_button2_key_release_event(GtkWidget* w, GdkEvent* e, gpointer) {
    return key(first, w, e, nullptr);
}

G_MODULE_EXPORT gboolean on_button3_key_press_event(GtkWidget* w, GdkEvent* e, gpointer entry) {
    return key(second, w, e, entry);
}

G_MODULE_EXPORT gboolean on_button3_key_release_event(GtkWidget* w, GdkEvent* e, gpointer) {
    return key(second, w, e, nullptr);
}

// Also runs on Enter in the entry: the handler table has Enter activate the button, as it does for
// the other goal and speed buttons.
G_MODULE_EXPORT void on_button4_clicked(GtkButton*, gpointer entry) {
    if (Panel* panel = acting()) panel->writeGoal(first, GTK_ENTRY(entry));
}

G_MODULE_EXPORT void on_button5_clicked(GtkButton*, gpointer entry) {
    if (Panel* panel = acting()) panel->writeGoal(second, GTK_ENTRY(entry));
}

G_MODULE_EXPORT void on_button6_clicked(GtkButton*, gpointer entry) {
    if (Panel* panel = acting()) panel->writeSpeed(first, GTK_ENTRY(entry));
}

G_MODULE_EXPORT void on_button7_clicked(GtkButton*, gpointer entry) {
    if (Panel* panel = acting()) panel->writeSpeed(second, GTK_ENTRY(entry));
}

// GTK sends toggled when code sets the button's state too, not only on a click, so switchLed is
// entered again if it sets the toggle back.
G_MODULE_EXPORT void on_togglebutton1_toggled(GtkToggleButton* toggle, gpointer) {
    if (Panel* panel = acting()) panel->switchLed(first, toggle);
}

G_MODULE_EXPORT void on_togglebutton2_toggled(GtkToggleButton* toggle, gpointer) {
    if (Panel* panel = acting()) panel->switchLed(second, toggle);
}

// No entry comes as data: the handler table checks the goal entries by id, one for each column,
// before this is connected.
G_MODULE_EXPORT void on_button9_clicked(GtkButton*, gpointer) {
    if (Panel* panel = acting()) panel->moveAll();
}

G_MODULE_EXPORT void on_livetoggle_toggled(GtkToggleButton* toggle, gpointer) {
    if (Panel* panel = acting()) panel->live.toggled(toggle);
}

// Takes the panel even while it closes, so the plot is still drawn when its window is exposed
// behind the message. FALSE lets other drawing of the widget go on.
G_MODULE_EXPORT gboolean on_plot_draw(GtkWidget* widget, cairo_t* cr, gpointer) {
    if (Panel* panel = Panel::current()) panel->live.draw(widget, cr);
    return FALSE;
}

// Only changes what is shown, so it too works while the panel closes.
G_MODULE_EXPORT void on_plotquantity_changed(GtkComboBox* combo, gpointer) {
    if (Panel* panel = Panel::current()) panel->live.chooseQuantity(combo);
}

G_MODULE_EXPORT void on_savecsv_clicked(GtkButton* button, gpointer) {
    // For a widget outside any window GTK returns the topmost ancestor, which need not be a
    // window; the dialog then gets no parent.
    GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(button));
    if (Panel* panel = acting()) panel->live.save(gtk_widget_is_toplevel(top) ? GTK_WINDOW(top) : nullptr);
}

// The window stays until the process exits; the line lost and its message
// up, that message ends the panel.
G_MODULE_EXPORT gboolean delete_event(GtkWidget*, GdkEvent*, gpointer) {
    // TRUE on both paths keeps GTK from destroying the window, its default answer to a close
    // request. While the panel is closing, a further request is dropped and quit() is not called
    // again.
    Panel* panel = acting();
    if (!panel)
        return TRUE;
    panel->quit();
    return TRUE;
}

}  // extern "C"
