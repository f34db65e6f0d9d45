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

// The handlers a layout may name. Adding one is one row, and one row of
// PanelWidgets.cpp for where it connects.
const PanelHandler panelHandlers[] = {
    // handler, the widget it works on, entries it finds by id, Enter in its
    // entries (its data's too) runs it
#define HANDLER(name, carrier, ids, enter) \
    {#name, G_CALLBACK(name), gtk_##carrier##_get_type, ids, enter, nullptr}
    // The same, for one that also finds other widgets by id.
#define HANDLER_FINDING(name, carrier, ids, widgets) \
    {#name, G_CALLBACK(name), gtk_##carrier##_get_type, ids, false, widgets}
    HANDLER(on_button1_clicked, button, telemetryEntries, false),
    HANDLER(on_button8_clicked, button, settingsEntries, false),
    HANDLER(on_button2_button_press_event, widget, nullptr, false),
    HANDLER(on_button2_button_release_event, widget, nullptr, false),
    HANDLER(on_button3_button_press_event, widget, nullptr, false),
    HANDLER(on_button3_button_release_event, widget, nullptr, false),
    HANDLER(on_button2_key_press_event, widget, nullptr, false),
    HANDLER(on_button2_key_release_event, widget, nullptr, false),
    HANDLER(on_button3_key_press_event, widget, nullptr, false),
    HANDLER(on_button3_key_release_event, widget, nullptr, false),
    HANDLER(on_button4_clicked, button, nullptr, true),
    HANDLER(on_button5_clicked, button, nullptr, true),
    HANDLER(on_button6_clicked, button, nullptr, true),
    HANDLER(on_button7_clicked, button, nullptr, true),
    HANDLER(on_togglebutton1_toggled, toggle_button, nullptr, false),
    HANDLER(on_togglebutton2_toggled, toggle_button, nullptr, false),
    HANDLER(on_button9_clicked, button, syncEntries, true),
    // The live view (LiveView.h).
    HANDLER_FINDING(on_livetoggle_toggled, toggle_button, telemetryEntries, liveViewWidgets),
    HANDLER(on_plot_draw, drawing_area, nullptr, false),
    HANDLER(on_plotquantity_changed, combo_box, nullptr, false),
    HANDLER(on_savecsv_clicked, button, nullptr, false),
    // The Servos window (ServosWindow.h): each works on the whole window.
#define SERVOS_HANDLER(name, carrier, ids, enter) \
    {#name, G_CALLBACK(name), gtk_##carrier##_get_type, ids, enter, servosWindowWidgets}
    SERVOS_HANDLER(on_inspectbutton_clicked, button, nullptr, false),
    SERVOS_HANDLER(on_servoswindow_delete_event, window, nullptr, false),
    SERVOS_HANDLER(on_scanbutton_clicked, button, nullptr, false),
    SERVOS_HANDLER(on_scancancel_clicked, button, nullptr, false),
    SERVOS_HANDLER(on_servolist_selection_changed, tree_selection, nullptr, false),
    SERVOS_HANDLER(on_controltable_selection_changed, tree_selection, nullptr, false),
    SERVOS_HANDLER(on_tablerefresh_clicked, button, nullptr, false),
    SERVOS_HANDLER(on_registerwrite_clicked, button, registerEntries, true),
    SERVOS_HANDLER(on_resetbutton_clicked, button, nullptr, false),
#undef SERVOS_HANDLER
#undef HANDLER_FINDING
#undef HANDLER
};

std::vector<const char*> entriesOf(const PanelHandler& handler) {
    return handler.entryIds ? handler.entryIds() : std::vector<const char*>{};
}

// A signal connection the layout declares, as GtkBuilder hands it over,
// with the handler's data as the panel's table names it.
struct Connection {
    GObject* object;
    std::string signal;
    std::string handler;
    GObject* named;  // the object the layout names for it: none, as the layout's check has seen
    GConnectFlags flags;
    GObject* data = nullptr;  // the entry its PanelConnection names, if any
};

void collect(GtkBuilder*, GObject* object, const gchar* signal, const gchar* handler,
             GObject* named, GConnectFlags flags, gpointer connections) {
    static_cast<std::vector<Connection>*>(connections)
        ->push_back(Connection{object, signal, handler, named, flags});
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
// written for. The layout's check has refused all of them already; these
// hold for any builder the table is given.
std::string connectionFault(const Connection& c, const PanelHandler* handler,
                            const PanelConnection* row) {
    std::string on = idOf(c.object) + ": ";
    if (!handler || !row)
        return on + "no handler \"" + c.handler + "\" in this panel";
    std::string name = handler->name;
    if (!G_TYPE_CHECK_INSTANCE_TYPE(c.object, handler->carrier()))
        return on + name + " works on a " + g_type_name(handler->carrier()) + ", not on a " +
               G_OBJECT_TYPE_NAME(c.object);
    guint signal;
    GQuark detail;
    if (!g_signal_parse_name(c.signal.c_str(), G_OBJECT_TYPE(c.object), &signal, &detail, FALSE) ||
        detail || signal != g_signal_lookup(row->signal.c_str(), G_OBJECT_TYPE(c.object)))
        return on + name + " takes the arguments of \"" + row->signal + "\", not of \"" +
               c.signal + "\"";
    if (c.flags & (G_CONNECT_SWAPPED | G_CONNECT_AFTER) || c.named)
        return on + name + " is connected otherwise than the panel connects it";
    if (!row->entry)
        return "";
    if (!c.data)
        return std::string(row->entry) + ": not in the layout, and " + name + " uses it";
    if (!GTK_IS_ENTRY(c.data))
        return std::string(row->entry) + ": a " + G_OBJECT_TYPE_NAME(c.data) + ", and " + name +
               " uses it as an entry";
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
        if (strcmp(G_OBJECT_TYPE_NAME(object), w->className) != 0)
            return std::string(w->id) + ": a " + G_OBJECT_TYPE_NAME(object) + ", and " +
                   handler.name + " uses it as a " + w->className;
    }
    return "";
}

void runButton(GtkEntry*, gpointer button) { gtk_widget_activate(GTK_WIDGET(button)); }

// Enter in a command entry runs its button, as a click would.
void connectEnter(GtkBuilder* builder, const Connection& c, const PanelHandler& handler) {
    if (!handler.enterRuns)
        return;
    if (c.data)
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
    for (Connection& c : connections) {
        const PanelHandler* handler = findPanelHandler(c.handler.c_str());
        const PanelConnection* row = panelConnection(c.handler.c_str());
        if (row && row->entry)
            c.data = gtk_builder_get_object(builder, row->entry);
        std::string fault = connectionFault(c, handler, row);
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

