// The panel: start-up and the main window. The handlers behind its buttons
// are in panel_actions.cpp.
#include <gtk/gtk.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "LayoutCheck.h"
#include "PanelFeedback.h"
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

// The layout's text, from the file or the built-in copy; nullptr with
// error set when it cannot be read.
GBytes* readLayout(const char* source, bool builtIn, GError** error) {
    if (builtIn)
        return g_resources_lookup_data(source, G_RESOURCE_LOOKUP_FLAGS_NONE, error);
    gchar* text = nullptr;
    gsize length = 0;
    if (!g_file_get_contents(source, &text, &length, error))
        return nullptr;
    return g_bytes_new_take(text, length);
}

// Where GtkBuilder says it failed in text it was given, it names that text
// "<input>" or "."; name the layout instead, as it would for the file.
std::string builderMessage(const char* message, const char* source) {
    for (const char* given : {"<input>:", ".:"})
        if (g_str_has_prefix(message, given))
            return std::string(source) + ":" + (message + strlen(given));
    return message;
}

// Reads the layout from the file findLayoutFile() names, or the built-in
// copy, checks it as data and only then hands that same text to GtkBuilder.
// Returns where it came from, or nullptr with the reason printed.
const char* loadLayout() {
    GError* error = nullptr;
    const char* source = findLayoutFile();
    const bool builtIn = !source;
    if (builtIn) {
        fprintf(stderr,
                "servo-panel: using the built-in layout (no %s in the working directory or in %s)\n",
                layoutFile, SERVO_PANEL_DATADIR);
        source = layoutResource;
    }
    GBytes* bytes = readLayout(source, builtIn, &error);
    gsize length = 0;
    const char* text = bytes ? static_cast<const char*>(g_bytes_get_data(bytes, &length)) : "";
    if (bytes) {
        const std::string fault = layoutFault(text, length);
        if (!fault.empty()) {
            fprintf(stderr, "servo-panel: %s: %s\n", source, fault.c_str());
            g_bytes_unref(bytes);
            return nullptr;
        }
        gtk_builder_add_from_string(builderG, text, length, &error);
        g_bytes_unref(bytes);
    }
    if (error) {
        // GTK's messages may run over several lines; keep the report on one.
        g_strdelimit(error->message, "\n", ' ');
        fprintf(stderr, "servo-panel: %s: %s\n", source,
                builderMessage(error->message, source).c_str());
        g_error_free(error);
        return nullptr;
    }
    return source;
}

// A signal connection the layout declares, as GtkBuilder hands it over.
struct Connection {
    GObject* object;
    std::string signal;
    std::string handler;
    GObject* data;  // the connection's object, the handler's user data
    GConnectFlags flags;
};

void collect(GtkBuilder*, GObject* object, const gchar* signal, const gchar* handler,
             GObject* data, GConnectFlags flags, gpointer connections) {
    static_cast<std::vector<Connection>*>(connections)
        ->push_back(Connection{object, signal, handler, data, flags});
}

std::string idOf(GObject* object) {
    const char* id = GTK_IS_BUILDABLE(object) ? gtk_buildable_get_name(GTK_BUILDABLE(object))
                                              : nullptr;
    // GtkBuilder makes up names for objects the layout gives no id.
    if (!id || g_str_has_prefix(id, "___"))
        return std::string("a ") + G_OBJECT_TYPE_NAME(object) + " without an id";
    return id;
}

// What makes a connection unsafe to make, in a few words; empty when sound.
// Each is a crash on the first click: a handler gets arguments it was not
// written for.
std::string connectionFault(const Connection& c, const PanelHandler* handler) {
    std::string on = idOf(c.object) + ": ";
    if (!handler)
        return on + "no handler \"" + c.handler + "\" in this panel";
    std::string name = handler->name;
    if (!G_TYPE_CHECK_INSTANCE_TYPE(c.object, handler->carrier()))
        return on + name + " works on a " + g_type_name(handler->carrier()) + ", not on a " +
               G_OBJECT_TYPE_NAME(c.object);
    guint signal;
    GQuark detail;
    if (!g_signal_parse_name(c.signal.c_str(), G_OBJECT_TYPE(c.object), &signal, &detail, FALSE) ||
        detail || signal != g_signal_lookup(handler->signal, G_OBJECT_TYPE(c.object)))
        return on + name + " takes the arguments of \"" + handler->signal + "\", not of \"" +
               c.signal + "\"";
    if (c.flags & G_CONNECT_SWAPPED)
        return on + name + " is connected swapped";
    if (handler->entryAsData && !c.data)
        return on + name + " needs the entry it reads as its object, and has none";
    if (handler->entryAsData && !GTK_IS_ENTRY(c.data))
        return on + name + " needs an entry as its object, and " + idOf(c.data) + " is a " +
               G_OBJECT_TYPE_NAME(c.data);
    return "";
}

// The entries and other widgets a handler finds by id must be there, and be
// of their kind.
std::string entriesFault(const PanelHandler& handler) {
    for (const char* const* id = handler.entryIds; id && *id; ++id) {
        GObject* object = gtk_builder_get_object(builderG, *id);
        if (!object)
            return std::string(*id) + ": not in the layout, and " + handler.name + " uses it";
        if (!GTK_IS_ENTRY(object))
            return std::string(*id) + ": a " + G_OBJECT_TYPE_NAME(object) + ", and " +
                   handler.name + " uses it as an entry";
    }
    for (const PanelWidget* w = handler.widgets; w && w->id; ++w) {
        GObject* object = gtk_builder_get_object(builderG, w->id);
        if (!object)
            return std::string(w->id) + ": not in the layout, and " + handler.name + " uses it";
        if (!G_TYPE_CHECK_INSTANCE_TYPE(object, w->type()))
            return std::string(w->id) + ": a " + G_OBJECT_TYPE_NAME(object) + ", and " +
                   handler.name + " uses it as a " + g_type_name(w->type());
    }
    return "";
}

void runButton(GtkEntry*, gpointer button) { gtk_widget_activate(GTK_WIDGET(button)); }

// Enter in a command entry runs its button, as a click would.
void connectEnter(const Connection& c, const PanelHandler& handler) {
    if (!handler.enterRuns)
        return;
    if (handler.entryAsData)
        g_signal_connect_object(c.data, "activate", G_CALLBACK(runButton), c.object,
                                static_cast<GConnectFlags>(0));
    for (const char* const* id = handler.entryIds; id && *id; ++id)
        g_signal_connect_object(gtk_builder_get_object(builderG, *id), "activate",
                                G_CALLBACK(runButton), c.object, static_cast<GConnectFlags>(0));
}

// Connects the layout's handlers from the panel's own table, never from the
// process's symbols, once every connection and every entry they use has
// been checked. Returns false with the first fault printed, having
// connected nothing.
bool connectHandlers(const char* source) {
    std::vector<Connection> connections;
    gtk_builder_connect_signals_full(builderG, collect, &connections);
    for (const Connection& c : connections) {
        const PanelHandler* handler = findPanelHandler(c.handler.c_str());
        std::string fault = connectionFault(c, handler);
        if (fault.empty())
            fault = entriesFault(*handler);
        if (!fault.empty()) {
            fprintf(stderr, "servo-panel: %s: %s\n", source, fault.c_str());
            return false;
        }
    }
    for (const Connection& c : connections) {
        const PanelHandler& handler = *findPanelHandler(c.handler.c_str());
        if (c.data)
            g_signal_connect_object(c.object, c.signal.c_str(), handler.callback, c.data, c.flags);
        else
            g_signal_connect_data(c.object, c.signal.c_str(), handler.callback, nullptr, nullptr,
                                  c.flags);
        connectEnter(c, handler);
    }
    return true;
}

}  // namespace

extern "C" {

G_MODULE_EXPORT gboolean delete_event(GtkWidget*, GdkEvent*, gpointer) {
    // The line is lost and its message up: that message ends the panel.
    if (panelClosing())
        return TRUE;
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
    const char* source = loadLayout();
    if (!source)
        return 1;

    GObject* window = gtk_builder_get_object(builderG, "window1");
    if (!window || !GTK_IS_WINDOW(window)) {
        fprintf(stderr, "servo-panel: the layout holds no window1\n");
        return 1;
    }
    if (!connectHandlers(source))
        return 1;
    std::string fault = installPanelFeedback(builderG, GTK_WIDGET(window));
    if (!fault.empty()) {
        fprintf(stderr, "servo-panel: %s: %s\n", source, fault.c_str());
        return 1;
    }
    setStopBeforeClosing(stopHoldToTurn);
    g_signal_connect_data(window, "delete_event", G_CALLBACK(delete_event), NULL, NULL,
                          static_cast<GConnectFlags>(0));
    // Shown here, so a layout that does not mark it visible still has a window.
    gtk_widget_show(GTK_WIDGET(window));
    gtk_main();
    return 0;
}
