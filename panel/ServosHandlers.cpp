// The Servos window's exported handlers. Once the line is lost and the
// panel closing, nothing starts, as in the main window.
#include "ServosHandlers.h"

#include "Panel.h"

namespace {

Panel* acting() {
    Panel* panel = Panel::current();
    return panel && !panel->closing() ? panel : nullptr;
}

}  // namespace

extern "C" {

G_MODULE_EXPORT void on_inspectbutton_clicked(GtkButton*, gpointer) {
    if (Panel* panel = acting()) panel->servos.open();
}

// Closing the window hides it, for the next opening.
G_MODULE_EXPORT gboolean on_servoswindow_delete_event(GtkWidget*, GdkEvent*, gpointer) {
    if (Panel* panel = Panel::current()) panel->servos.close();
    return TRUE;
}

G_MODULE_EXPORT void on_scanbutton_clicked(GtkButton*, gpointer) {
    if (Panel* panel = acting()) panel->servos.scanPressed();
}

G_MODULE_EXPORT void on_scancancel_clicked(GtkButton*, gpointer) {
    if (Panel* panel = acting()) panel->servos.stopScan();
}

G_MODULE_EXPORT void on_servolist_selection_changed(GtkTreeSelection*, gpointer) {
    if (Panel* panel = acting()) panel->servos.servoPicked();
}

G_MODULE_EXPORT void on_controltable_selection_changed(GtkTreeSelection*, gpointer) {
    if (Panel* panel = acting()) panel->servos.table.rowPicked();
}

G_MODULE_EXPORT void on_tablerefresh_clicked(GtkButton*, gpointer) {
    if (Panel* panel = acting()) panel->servos.table.refresh();
}

G_MODULE_EXPORT void on_registerwrite_clicked(GtkButton*, gpointer) {
    if (Panel* panel = acting()) panel->servos.table.writePressed();
}

G_MODULE_EXPORT void on_resetbutton_clicked(GtkButton*, gpointer) {
    if (Panel* panel = acting()) panel->servos.table.resetPressed();
}

}  // extern "C"
