// The handlers: one body per kind, and the exported names, one line each.
// Once the line is lost and the panel closing, nothing starts: the message
// is up, and only its button is left.
#include "Handlers.h"

#include "Panel.h"

namespace {

const char panelKey[] = "servo-panel";
const char columnKey[] = "servo-panel-column";

const ServoColumn* columnOf(gpointer object) {
    return static_cast<const ServoColumn*>(g_object_get_data(G_OBJECT(object), columnKey));
}

}  // namespace

void bindHandlers(GObject* object, Panel& panel, const ServoColumn* column) {
    g_object_set_data(object, panelKey, &panel);
    if (column)
        g_object_set_data(object, columnKey, const_cast<ServoColumn*>(column));
}

Panel* boundPanel(gpointer object) {
    return object ? static_cast<Panel*>(g_object_get_data(G_OBJECT(object), panelKey)) : nullptr;
}

Panel* actingPanel(gpointer object) {
    Panel* panel = boundPanel(object);
    return panel && panel->acting() ? panel : nullptr;
}

gboolean holdPressed(GtkWidget* button, GdkEvent*, gpointer speedEntry) {
    if (Panel* panel = actingPanel(button))
        panel->pressHold(*columnOf(button), button, GTK_ENTRY(speedEntry), HeldBy::POINTER);
    return TRUE;
}

gboolean holdReleased(GtkWidget* button, GdkEvent*, gpointer) {
    if (Panel* panel = actingPanel(button))
        panel->releaseHold(*columnOf(button));
    return TRUE;
}

gboolean holdKey(GtkWidget* button, GdkEvent* event, gpointer speedEntry) {
    Panel* panel = actingPanel(button);
    return !panel || panel->holdKey(*columnOf(button), button, event, GTK_ENTRY(speedEntry));
}

void goalClicked(GtkButton* button, gpointer goalEntry) {
    if (Panel* panel = actingPanel(button))
        panel->writeGoal(*columnOf(button), GTK_ENTRY(goalEntry));
}

void speedClicked(GtkButton* button, gpointer speedEntry) {
    if (Panel* panel = actingPanel(button))
        panel->writeSpeed(*columnOf(button), GTK_ENTRY(speedEntry));
}

void ledToggled(GtkToggleButton* toggle, gpointer) {
    if (Panel* panel = actingPanel(toggle))
        panel->switchLed(*columnOf(toggle), toggle);
}

extern "C" {

G_MODULE_EXPORT void on_button1_clicked(GtkButton* b, gpointer) {
    if (Panel* panel = actingPanel(b)) panel->refreshTelemetry();
}

G_MODULE_EXPORT void on_button8_clicked(GtkButton* b, gpointer) {
    if (Panel* panel = actingPanel(b)) panel->refreshSettings();
}

G_MODULE_EXPORT gboolean on_button2_button_press_event(GtkWidget* w, GdkEvent* e, gpointer entry) {
    return holdPressed(w, e, entry);
}

G_MODULE_EXPORT gboolean on_button2_button_release_event(GtkWidget* w, GdkEvent* e, gpointer d) {
    return holdReleased(w, e, d);
}

G_MODULE_EXPORT gboolean on_button3_button_press_event(GtkWidget* w, GdkEvent* e, gpointer entry) {
    return holdPressed(w, e, entry);
}

G_MODULE_EXPORT gboolean on_button3_button_release_event(GtkWidget* w, GdkEvent* e, gpointer d) {
    return holdReleased(w, e, d);
}

G_MODULE_EXPORT gboolean on_button2_key_press_event(GtkWidget* w, GdkEvent* e, gpointer entry) {
    return holdKey(w, e, entry);
}

G_MODULE_EXPORT gboolean on_button2_key_release_event(GtkWidget* w, GdkEvent* e, gpointer) {
    return holdKey(w, e, nullptr);
}

G_MODULE_EXPORT gboolean on_button3_key_press_event(GtkWidget* w, GdkEvent* e, gpointer entry) {
    return holdKey(w, e, entry);
}

G_MODULE_EXPORT gboolean on_button3_key_release_event(GtkWidget* w, GdkEvent* e, gpointer) {
    return holdKey(w, e, nullptr);
}

G_MODULE_EXPORT void on_button4_clicked(GtkButton* b, gpointer entry) { goalClicked(b, entry); }

G_MODULE_EXPORT void on_button5_clicked(GtkButton* b, gpointer entry) { goalClicked(b, entry); }

G_MODULE_EXPORT void on_button6_clicked(GtkButton* b, gpointer entry) { speedClicked(b, entry); }

G_MODULE_EXPORT void on_button7_clicked(GtkButton* b, gpointer entry) { speedClicked(b, entry); }

G_MODULE_EXPORT void on_togglebutton1_toggled(GtkToggleButton* t, gpointer d) { ledToggled(t, d); }

G_MODULE_EXPORT void on_togglebutton2_toggled(GtkToggleButton* t, gpointer d) { ledToggled(t, d); }

G_MODULE_EXPORT void on_button9_clicked(GtkButton* b, gpointer) {
    if (Panel* panel = actingPanel(b)) panel->moveAll();
}

G_MODULE_EXPORT void on_livetoggle_toggled(GtkToggleButton* toggle, gpointer) {
    if (Panel* panel = actingPanel(toggle)) panel->live.toggled(toggle);
}

G_MODULE_EXPORT gboolean on_plot_draw(GtkWidget* widget, cairo_t* cr, gpointer) {
    if (Panel* panel = boundPanel(widget)) panel->live.draw(widget, cr);
    return FALSE;
}

G_MODULE_EXPORT void on_plotquantity_changed(GtkComboBox* combo, gpointer) {
    if (Panel* panel = boundPanel(combo)) panel->live.chooseQuantity(combo);
}

G_MODULE_EXPORT void on_savecsv_clicked(GtkButton* button, gpointer) {
    GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(button));
    if (Panel* panel = actingPanel(button))
        panel->live.save(gtk_widget_is_toplevel(top) ? GTK_WINDOW(top) : nullptr);
}

// The window stays until the process exits; the line lost and its message
// up, that message ends the panel.
G_MODULE_EXPORT gboolean delete_event(GtkWidget* window, GdkEvent*, gpointer) {
    if (Panel* panel = actingPanel(window))
        panel->quit();
    return TRUE;
}

}  // extern "C"
