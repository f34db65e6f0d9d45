/*
 * Connects a handler to the layout's toggle buttons that answers GTK's mnemonic signal ahead of
 * the default one while an entry has the focus.
 */
#include "Mnemonics.h"

namespace {

gboolean toggleWithoutFocus(GtkWidget* widget, gboolean groupCycling, gpointer) {
    GtkWidget* top = gtk_widget_get_toplevel(widget);
    GtkWidget* focus = GTK_IS_WINDOW(top) ? gtk_window_get_focus(GTK_WINDOW(top)) : nullptr;
    // Cycling among widgets that share the key only moves the focus: GTK's.
    if (groupCycling || !focus || !GTK_IS_ENTRY(focus) || !gtk_widget_is_sensitive(widget))
        return FALSE;
    GtkToggleButton* toggle = GTK_TOGGLE_BUTTON(widget);
    gtk_toggle_button_set_active(toggle, !gtk_toggle_button_get_active(toggle));
    // TRUE ends the emission, so GTK's own handler, which would grab the focus, does not run.
    return TRUE;
}

}  // namespace

void keepTypingOnMnemonics(GtkBuilder* builder) {
    GSList* objects = gtk_builder_get_objects(builder);
    for (GSList* item = objects; item; item = item->next) {
        GObject* object = G_OBJECT(item->data);
        if (GTK_IS_TOGGLE_BUTTON(object) && gtk_button_get_use_underline(GTK_BUTTON(object)))
            g_signal_connect(object, "mnemonic-activate", G_CALLBACK(toggleWithoutFocus), nullptr);
    }
    // Frees the list's nodes only; the objects stay the builder's.
    g_slist_free(objects);
}
