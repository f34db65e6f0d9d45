// The panel: start-up and the main window. Its layout is checked and
// loaded, its handlers connected from the panel's own table, and the panel
// then runs the GTK main loop until the window is closed.
#include <gtk/gtk.h>

#include <cstdio>
#include <string>

#include "HandlerTable.h"
#include "Handlers.h"
#include "LayoutLoad.h"
#include "Panel.h"

int main(int argc, char* argv[]) {
    gtk_init(&argc, &argv);
    Panel panel(gtk_builder_new());
    const char* source = loadLayout(panel.builderG);
    if (!source)
        return 1;

    GObject* window = gtk_builder_get_object(panel.builderG, "window1");
    if (!window || !GTK_IS_WINDOW(window)) {
        fprintf(stderr, "servo-panel: the layout holds no window1\n");
        return 1;
    }
    if (!connectHandlers(panel.builderG, source))
        return 1;
    std::string fault = panel.feedback.install(panel.builderG, GTK_WIDGET(window));
    if (!fault.empty()) {
        fprintf(stderr, "servo-panel: %s: %s\n", source, fault.c_str());
        return 1;
    }
    panel.lineWatch.install(panel.builderG);
    g_signal_connect_data(window, "delete_event", G_CALLBACK(delete_event), NULL, NULL,
                          static_cast<GConnectFlags>(0));
    // Shown here, so a layout that does not mark it visible still has a window.
    gtk_widget_show(GTK_WIDGET(window));
    gtk_main();
    return panel.exitStatus();
}
