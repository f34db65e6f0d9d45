// The widgets the panel uses, by id, each of the one class the panel takes
// it for, and the one place each handler connects: the widget, its signal,
// and the entry the handler gets as its data. Built from the servo columns
// and the windows' own rows; a new window adds its widgets and handlers
// here as rows. The layout's check reads it before GtkBuilder runs, and the
// handler table connects by it. No GTK.
#ifndef SERVO_PANEL_PANELWIDGETS_H
#define SERVO_PANEL_PANELWIDGETS_H

#include <string>
#include <vector>

// A widget the panel finds or connects by id, and its class: exactly that
// class, never a subclass, which could emit a signal the panel does not
// expect (a toggle button is clicked whenever it is set).
struct PanelWidget {
    const char* id;
    const char* className;
};

// The widgets that one handler finds by id besides its entries, ending
// with a null id.
extern const PanelWidget liveViewWidgets[];
extern const PanelWidget servosWindowWidgets[];

// Every widget the panel uses.
const std::vector<PanelWidget>& panelWidgets();

// The class the panel takes the widget of that id for, or nullptr for an
// id the panel does not use.
const char* panelWidgetClass(const char* id);

// Where a handler connects: nowhere else, and to nothing else.
struct PanelConnection {
    std::string widget;
    std::string signal;   // in GTK's canonical form, words joined by '-'
    std::string handler;
    const char* entry;    // what the handler gets as its data, or nullptr
};

const std::vector<PanelConnection>& panelConnections();

// The connection of that handler, or nullptr when the panel has none.
const PanelConnection* panelConnection(const char* handler);

// The labels the panel reports on, the status line's and the line's.
extern const char statusLineId[];
extern const char lineInfoId[];

#endif
