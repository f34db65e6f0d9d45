// The panel: start-up and the main window. The handlers behind its buttons
// are in panel_actions.cpp.
#include <gtk/gtk.h>

#include <cstdio>
#include <initializer_list>

#include "panel_actions.h"

namespace {

const char layoutFile[] = "layout_lumo.glade";
// The directory install() puts the layout in, given by the build.
const char installedLayout[] = SERVO_PANEL_DATADIR "/layout_lumo.glade";
const char layoutResource[] = "/org/servopanel/layout_lumo.glade";

// The layout file to read, first found: the working directory's, so an edited
// copy is tried without installing it, then the installed one. nullptr when
// neither is there and the built-in copy is to be used.
const char* findLayoutFile() {
    for (const char* path : {layoutFile, installedLayout})
        if (g_file_test(path, G_FILE_TEST_EXISTS))
            return path;
    return nullptr;
}

// Reads the layout from the file findLayoutFile() names, or the built-in
// copy. Returns false with the reason printed.
bool loadLayout() {
    GError* error = nullptr;
    const char* source = findLayoutFile();
    gboolean loaded;
    if (source) {
        loaded = gtk_builder_add_from_file(builderG, source, &error);
    } else {
        fprintf(stderr,
                "servo-panel: using the built-in layout (no %s in the working directory or in %s)\n",
                layoutFile, SERVO_PANEL_DATADIR);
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
