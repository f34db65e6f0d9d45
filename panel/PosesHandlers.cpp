// The Poses window's exported handlers. Once the line is lost and the
// panel closing, nothing starts, as in the main window: the panel stops a
// play itself then, and when it quits.
#include "PosesHandlers.h"

#include "Handlers.h"
#include "Panel.h"

namespace {

GtkWindow* windowOf(GtkButton* button) {
    GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(button));
    return gtk_widget_is_toplevel(top) ? GTK_WINDOW(top) : nullptr;
}

}  // namespace

extern "C" {

G_MODULE_EXPORT void on_posesbutton_clicked(GtkButton* w, gpointer) {
    if (Panel* panel = actingPanel(w)) panel->poses.open();
}

// Closing the window hides it, for the next opening.
G_MODULE_EXPORT gboolean on_poseswindow_delete_event(GtkWidget* w, GdkEvent*, gpointer) {
    if (Panel* panel = boundPanel(w)) panel->poses.closeRequested();
    return TRUE;
}

G_MODULE_EXPORT void on_posetorque_toggled(GtkToggleButton* w, gpointer) {
    if (Panel* panel = actingPanel(w)) panel->poses.torqueToggled();
}

G_MODULE_EXPORT void on_posecapture_clicked(GtkButton* w, gpointer) {
    if (Panel* panel = actingPanel(w)) panel->poses.capture();
}

G_MODULE_EXPORT void on_posedelete_clicked(GtkButton* w, gpointer) {
    if (Panel* panel = actingPanel(w)) panel->poses.deletePicked();
}

G_MODULE_EXPORT void on_poseup_clicked(GtkButton* w, gpointer) {
    if (Panel* panel = actingPanel(w)) panel->poses.movePicked(-1);
}

G_MODULE_EXPORT void on_posedown_clicked(GtkButton* w, gpointer) {
    if (Panel* panel = actingPanel(w)) panel->poses.movePicked(1);
}

G_MODULE_EXPORT void on_poseplay_clicked(GtkButton* w, gpointer) {
    if (Panel* panel = actingPanel(w)) panel->poses.playPressed();
}

G_MODULE_EXPORT void on_poseloop_toggled(GtkToggleButton* w, gpointer) {
    if (Panel* panel = boundPanel(w)) panel->poses.loopToggled();
}

G_MODULE_EXPORT void on_posestop_clicked(GtkButton* w, gpointer) {
    if (Panel* panel = actingPanel(w)) panel->poses.stop();
}

G_MODULE_EXPORT void on_posesave_clicked(GtkButton* w, gpointer) {
    if (Panel* panel = actingPanel(w)) panel->poses.save(windowOf(w));
}

G_MODULE_EXPORT void on_poseopen_clicked(GtkButton* w, gpointer) {
    if (Panel* panel = actingPanel(w)) panel->poses.openPressed(windowOf(w));
}

}  // extern "C"
