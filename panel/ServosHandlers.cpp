// The Servos window's exported handlers. Once the line is lost and the
// panel closing, nothing starts, as in the main window.
#include "ServosHandlers.h"

#include "Handlers.h"
#include "Panel.h"

extern "C" {

G_MODULE_EXPORT void on_inspectbutton_clicked(GtkButton* w, gpointer) {
    if (Panel* panel = actingPanel(w)) panel->servos.open();
}

// Closing the window hides it, for the next opening.
G_MODULE_EXPORT gboolean on_servoswindow_delete_event(GtkWidget* w, GdkEvent*, gpointer) {
    if (Panel* panel = boundPanel(w)) panel->servos.close();
    return TRUE;
}

G_MODULE_EXPORT void on_scanbutton_clicked(GtkButton* w, gpointer) {
    if (Panel* panel = actingPanel(w)) panel->servos.scanPressed();
}

G_MODULE_EXPORT void on_scancancel_clicked(GtkButton* w, gpointer) {
    if (Panel* panel = actingPanel(w)) panel->servos.stopScan();
}

G_MODULE_EXPORT void on_servolist_selection_changed(GtkTreeSelection* w, gpointer) {
    if (Panel* panel = actingPanel(w)) panel->servos.servoPicked();
}

G_MODULE_EXPORT void on_controltable_selection_changed(GtkTreeSelection* w, gpointer) {
    if (Panel* panel = actingPanel(w)) panel->servos.table.rowPicked();
}

G_MODULE_EXPORT void on_tablerefresh_clicked(GtkButton* w, gpointer) {
    if (Panel* panel = actingPanel(w)) panel->servos.table.refresh();
}

G_MODULE_EXPORT void on_registerwrite_clicked(GtkButton* w, gpointer) {
    if (Panel* panel = actingPanel(w)) panel->servos.writes.writePressed();
}

G_MODULE_EXPORT void on_resetbutton_clicked(GtkButton* w, gpointer) {
    if (Panel* panel = actingPanel(w)) panel->servos.writes.resetPressed();
}

}  // extern "C"
