/*
 * Answers a widget's tooltip query with a label of its own, resizing the tooltip window while the
 * query is still being answered.
 */
#include "FittedTooltip.h"

namespace {

gboolean showFitted(GtkWidget* widget, gint, gint, gboolean, GtkTooltip* tooltip, gpointer data) {
    // Read anew at each query, so a tooltip text changed since the last one is what shows.
    gchar* text = gtk_widget_get_tooltip_text(widget);
    if (!text)
        return FALSE;
    GtkLabel* label = GTK_LABEL(data);
    gtk_label_set_text(label, text);
    g_free(text);
    gtk_tooltip_set_custom(tooltip, GTK_WIDGET(label));
    // The window GTK is about to place: its size now, not the last tooltip's.
    GtkWidget* window = gtk_widget_get_toplevel(GTK_WIDGET(label));
    // The label is in the tooltip window only once it is set as custom, so this must follow that
    // call. A window not yet realized has no GDK window to resize.
    if (GTK_IS_WINDOW(window) && gtk_widget_get_realized(window)) {
        GtkRequisition size;
        gtk_widget_get_preferred_size(window, nullptr, &size);
        gdk_window_resize(gtk_widget_get_window(window), size.width, size.height);
    }
    return TRUE;
}

}  // namespace

void fitTooltip(GtkWidget* widget) {
    // As GTK's own tooltip label: wrapped at 70 characters, left-aligned.
    GtkWidget* label = gtk_label_new(nullptr);
    gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
    gtk_label_set_max_width_chars(GTK_LABEL(label), 70);
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    gtk_widget_show(label);
    // The label has no parent yet, so this reference keeps it alive between tooltips; the
    // connection drops it when the handler goes.
    g_object_ref_sink(label);
    g_signal_connect_data(widget, "query-tooltip", G_CALLBACK(showFitted), label,
                          [](gpointer data, GClosure*) { g_object_unref(data); },
                          static_cast<GConnectFlags>(0));
}
