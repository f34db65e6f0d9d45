// The handlers a layout may connect, and the checks a layout's connections
// pass before any is made. The table is the only way a layout reaches the
// program's code.
#ifndef SERVO_PANEL_HANDLERTABLE_H
#define SERVO_PANEL_HANDLERTABLE_H

#include <gtk/gtk.h>

#include <vector>

#include "PanelWidgets.h"

// A handler a layout may connect, and what it needs from the layout. Where
// it connects, and the entry it gets as its data, are its PanelConnection.
struct PanelHandler {
    const char* name;
    GCallback callback;
    GType (*carrier)();              // what the widget it is connected to must be
    std::vector<const char*> (*entryIds)();  // entries it finds by id; or nullptr
    bool enterRuns;                  // Enter in its entry (or entries) runs it
    const PanelWidget* widgets;      // other widgets it finds; ends with a null id; or nullptr
};

// The handler of that name, or nullptr when the panel has none.
const PanelHandler* findPanelHandler(const char* name);

// Connects the layout's handlers from the panel's own table, never from the
// process's symbols, once every connection and every widget they find by id
// has been checked. Returns false with the first fault printed, in one line
// naming source, having connected nothing.
bool connectHandlers(GtkBuilder* builder, const char* source);

#endif
