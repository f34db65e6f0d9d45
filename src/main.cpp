// The panel: start-up and the main window. The handlers behind its buttons
// are in panel_actions.cpp.
#include <gtk/gtk.h>

#include <cstdio>

#include "panel_actions.h"

namespace {

const char layoutFile[] = "layout_lumo.glade";
const char layoutResource[] = "/org/servopanel/layout_lumo.glade";

// Reads the layout from the working directory, or the built-in copy when
// there is none there. Returns false with the reason printed.
bool loadLayout() {
    GError* error = nullptr;
    const char* source = layoutFile;
    gboolean loaded;
    if (g_file_test(layoutFile, G_FILE_TEST_EXISTS)) {
        loaded = gtk_builder_add_from_file(builderG, layoutFile, &error);
    } else {
        fprintf(stderr, "servo-panel: no %s in the working directory; using the built-in layout\n",
                layoutFile);
        source = layoutResource;
        loaded = gtk_builder_add_from_resource(builderG, layoutResource, &error);
    }
    if (!loaded) {
        // GTK's messages do not name the file; keep the report on one line.
        g_strdelimit(error->message, "\n", ' ');
        fprintf(stderr, "servo-panel: %s: %s\n", source, error->message);
        g_error_free(error);
    }
    return loaded;
}

}  // namespace

extern "C" {

G_MODULE_EXPORT gboolean delete_event(GtkWidget*, GdkEvent*, gpointer) {
    // A servo left turning would go on after the panel has gone.
    stopHoldToTurn();
    gtk_main_quit();
    // The window stays until the process exits.
    return TRUE;
}

}  // extern "C"

int main(int argc, char* argv[]) {
    gtk_init(&argc, &argv);
    builderG = gtk_builder_new();
    if (!loadLayout())
        return 1;
    gtk_builder_connect_signals(builderG, NULL);

    GObject* window = gtk_builder_get_object(builderG, "window1");
    if (!window || !GTK_IS_WIDGET(window)) {
        fprintf(stderr, "servo-panel: the layout holds no window1\n");
        return 1;
    }
    g_signal_connect_data(window, "delete_event", G_CALLBACK(delete_event), NULL, NULL,
                          static_cast<GConnectFlags>(0));
    gtk_main();
    return 0;
}
