// A layout read as data before GtkBuilder sees it. GtkBuilder creates every
// class a layout names, sets every property (loading the files and URIs
// some name), binds properties to each other and calls functions by name,
// all while it parses; a layout from the working directory is outside
// input. So the text is read first against the schema's lists
// (LayoutSchema.h) and the panel's widgets and connections
// (PanelWidgets.h), and whatever is not on them is refused. GLib only, no GTK.
#ifndef SERVO_PANEL_LAYOUTCHECK_H
#define SERVO_PANEL_LAYOUTCHECK_H

#include <cstddef>
#include <string>

// How deep the layout's elements may nest: several times what a panel needs
// (the panel's own layout nests 23 deep), far less than GTK's recursion
// through nested widgets takes.
constexpr int layoutMaxDepth = 256;

// The first thing in a layout that keeps it from GtkBuilder: its line, and
// what it is in one line, naming the object by its id where it has one.
struct LayoutFault {
    int line = 0;
    std::string what;
    bool empty() const { return what.empty(); }
};

LayoutFault layoutFault(const char* text, size_t length);

#endif
