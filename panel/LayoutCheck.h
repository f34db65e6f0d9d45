// A layout read as data before GtkBuilder sees it. GtkBuilder creates every
// class a layout names, looks up a type function by name for a class it does
// not know yet, and calls the symbol a type-func attribute names, all while
// it parses; a layout from the working directory is outside input. GLib
// only, no GTK.
#ifndef SERVO_PANEL_LAYOUTCHECK_H
#define SERVO_PANEL_LAYOUTCHECK_H

#include <cstddef>
#include <string>

// How deep the layout's elements may nest: several times what a panel needs
// (the panel's own layout nests 23 deep), far less than GTK's recursion
// through nested widgets takes.
constexpr int layoutMaxDepth = 256;

// The classes a panel layout may use, in a table ending with nullptr.
extern const char* const layoutClasses[];

bool layoutClassAllowed(const char* name);

// The first thing in a layout's text that keeps it from GtkBuilder, in one
// line: "<element>: <what is wrong>", the element named by its id or else by
// its tag and line; or the markup's own error where the text is no well-formed
// layout. "" when GtkBuilder may read it.
std::string layoutFault(const char* text, size_t length);

#endif
