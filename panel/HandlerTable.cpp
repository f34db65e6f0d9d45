// The table of panel handlers, and the checks every connection a layout
// declares passes before any is made.
#include "HandlerTable.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "Handlers.h"
#include "ServosHandlers.h"
#include "ServosWindow.h"
#include "ServoColumns.h"

namespace {

// Entries the refreshes fill, column by column, each in the order it is
// read; the entries the synchronised move reads.
std::vector<const char*> telemetryEntries() {
    std::vector<const char*> ids;
    for (const ServoColumn& column : servoColumns)
        ids.insert(ids.end(), std::begin(column.telemetry), std::end(column.telemetry));
    return ids;
}

std::vector<const char*> settingsEntries() {
    std::vector<const char*> ids;
    for (const ServoColumn& column : servoColumns)
        ids.insert(ids.end(), std::begin(column.settings), std::end(column.settings));
    return ids;
}

std::vector<const char*> syncEntries() {
    std::vector<const char*> ids;
    for (const ServoColumn& column : servoColumns)
        ids.push_back(column.syncGoal);
    return ids;
}

// Enter in the register's value writes it.
std::vector<const char*> registerEntries() { return {"registervalue"}; }

// The handlers a layout may name. Adding one is one row.
const PanelHandler panelHandlers[] = {
    // handler, its signal, the widget it works on, entry as user data, entries it finds by
    // id, Enter in its entries runs it
#define HANDLER(name, signal, carrier, entryAsData, ids, enter) \
    {#name, signal, G_CALLBACK(name), gtk_##carrier##_get_type, entryAsData, ids, enter, nullptr}
    // The same, for one that also finds other widgets by id.
#define HANDLER_FINDING(name, signal, carrier, ids, widgets) \
    {#name, signal, G_CALLBACK(name), gtk_##carrier##_get_type, false, ids, false, widgets}
    HANDLER(on_button1_clicked, "clicked", button, false, telemetryEntries, false),
    HANDLER(on_button8_clicked, "clicked", button, false, settingsEntries, false),
    HANDLER(on_button2_button_press_event, "button-press-event", widget, true, nullptr, false),
    HANDLER(on_button2_button_release_event, "button-release-event", widget, false, nullptr, false),
    HANDLER(on_button3_button_press_event, "button-press-event", widget, true, nullptr, false),
    HANDLER(on_button3_button_release_event, "button-release-event", widget, false, nullptr, false),
    HANDLER(on_button2_key_press_event, "key-press-event", widget, true, nullptr, false),
    HANDLER(on_button2_key_release_event, "key-release-event", widget, false, nullptr, false),
    HANDLER(on_button3_key_press_event, "key-press-event", widget, true, nullptr, false),
    HANDLER(on_button3_key_release_event, "key-release-event", widget, false, nullptr, false),
    HANDLER(on_button4_clicked, "clicked", button, true, nullptr, true),
    HANDLER(on_button5_clicked, "clicked", button, true, nullptr, true),
    HANDLER(on_button6_clicked, "clicked", button, true, nullptr, true),
    HANDLER(on_button7_clicked, "clicked", button, true, nullptr, true),
    HANDLER(on_togglebutton1_toggled, "toggled", toggle_button, false, nullptr, false),
    HANDLER(on_togglebutton2_toggled, "toggled", toggle_button, false, nullptr, false),
    HANDLER(on_button9_clicked, "clicked", button, false, syncEntries, true),
    // The live view (LiveView.h).
    HANDLER_FINDING(on_livetoggle_toggled, "toggled", toggle_button, telemetryEntries,
                    liveViewWidgets),
    HANDLER(on_plot_draw, "draw", drawing_area, false, nullptr, false),
    HANDLER(on_plotquantity_changed, "changed", combo_box, false, nullptr, false),
    HANDLER(on_savecsv_clicked, "clicked", button, false, nullptr, false),
    // The Servos window (ServosWindow.h): each works on the whole window.
#define SERVOS_HANDLER(name, signal, carrier, ids, enter) \
    {#name, signal, G_CALLBACK(name), gtk_##carrier##_get_type, false, ids, enter, servosWindowWidgets}
    SERVOS_HANDLER(on_inspectbutton_clicked, "clicked", button, nullptr, false),
    SERVOS_HANDLER(on_servoswindow_delete_event, "delete-event", window, nullptr, false),
    SERVOS_HANDLER(on_scanbutton_clicked, "clicked", button, nullptr, false),
    SERVOS_HANDLER(on_scancancel_clicked, "clicked", button, nullptr, false),
    SERVOS_HANDLER(on_servolist_selection_changed, "changed", tree_selection, nullptr, false),
    SERVOS_HANDLER(on_controltable_selection_changed, "changed", tree_selection, nullptr, false),
    SERVOS_HANDLER(on_tablerefresh_clicked, "clicked", button, nullptr, false),
    SERVOS_HANDLER(on_registerwrite_clicked, "clicked", button, registerEntries, true),
    SERVOS_HANDLER(on_resetbutton_clicked, "clicked", button, nullptr, false),
#undef SERVOS_HANDLER
#undef HANDLER_FINDING
#undef HANDLER
};

std::vector<const char*> entriesOf(const PanelHandler& handler) {
    return handler.entryIds ? handler.entryIds() : std::vector<const char*>{};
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
std::string entriesFault(GtkBuilder* builder, const PanelHandler& handler) {
    for (const char* id : entriesOf(handler)) {
        GObject* object = gtk_builder_get_object(builder, id);
        if (!object)
            return std::string(id) + ": not in the layout, and " + handler.name + " uses it";
        if (!GTK_IS_ENTRY(object))
            return std::string(id) + ": a " + G_OBJECT_TYPE_NAME(object) + ", and " +
                   handler.name + " uses it as an entry";
    }
    for (const PanelWidget* w = handler.widgets; w && w->id; ++w) {
        GObject* object = gtk_builder_get_object(builder, w->id);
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
void connectEnter(GtkBuilder* builder, const Connection& c, const PanelHandler& handler) {
    if (!handler.enterRuns)
        return;
    if (handler.entryAsData)
        g_signal_connect_object(c.data, "activate", G_CALLBACK(runButton), c.object,
                                static_cast<GConnectFlags>(0));
    for (const char* id : entriesOf(handler))
        g_signal_connect_object(gtk_builder_get_object(builder, id), "activate",
                                G_CALLBACK(runButton), c.object, static_cast<GConnectFlags>(0));
}

}  // namespace

const PanelHandler* findPanelHandler(const char* name) {
    for (const PanelHandler& handler : panelHandlers)
        if (strcmp(handler.name, name) == 0)
            return &handler;
    return nullptr;
}

bool connectHandlers(GtkBuilder* builder, const char* source) {
    std::vector<Connection> connections;
    gtk_builder_connect_signals_full(builder, collect, &connections);
    for (const Connection& c : connections) {
        const PanelHandler* handler = findPanelHandler(c.handler.c_str());
        std::string fault = connectionFault(c, handler);
        if (fault.empty())
            fault = entriesFault(builder, *handler);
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
        connectEnter(builder, c, handler);
    }
    return true;
}

