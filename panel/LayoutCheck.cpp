// The layout's elements read once with GLib's markup parser, the same one
// GtkBuilder reads them with, so both see the same elements.
#include "LayoutCheck.h"

#include <glib.h>

#include <cstring>
#include <initializer_list>

// Widgets and helper objects for a panel: containers, text, buttons, entries,
// ranges, a drawing area and tree views. None of them loads a path or a URI,
// embeds another program's window, launches anything, or names further types
// that GtkBuilder would resolve (list and tree stores do, by their column
// types, so a tree view's store and columns are made in code).
const char* const layoutClasses[] = {
    // The window and what arranges widgets in it.
    "GtkWindow", "GtkBox", "GtkGrid", "GtkFrame", "GtkAspectFrame", "GtkScrolledWindow",
    "GtkViewport", "GtkPaned", "GtkNotebook", "GtkExpander", "GtkStack", "GtkStackSwitcher",
    "GtkRevealer", "GtkOverlay", "GtkButtonBox", "GtkEventBox", "GtkFixed", "GtkActionBar",
    "GtkHeaderBar", "GtkListBox", "GtkListBoxRow", "GtkFlowBox", "GtkFlowBoxChild",
    // What shows something.
    "GtkLabel", "GtkImage", "GtkSeparator", "GtkSpinner", "GtkProgressBar", "GtkLevelBar",
    "GtkStatusbar", "GtkDrawingArea", "GtkTextView",
    // What the user sets.
    "GtkButton", "GtkToggleButton", "GtkCheckButton", "GtkRadioButton", "GtkSwitch", "GtkEntry",
    "GtkSearchEntry", "GtkSpinButton", "GtkScale", "GtkScrollbar", "GtkComboBoxText",
    // A table: the view, and its selection as the view's internal child.
    "GtkTreeView", "GtkTreeSelection",
    // Objects behind widgets, and an accessible as a widget's internal child.
    "GtkAdjustment", "GtkSizeGroup", "GtkEntryBuffer", "GtkTextBuffer", "GtkTextTagTable",
    "AtkObject",
    nullptr,
};

bool layoutClassAllowed(const char* name) {
    for (const char* const* c = layoutClasses; *c; ++c)
        if (strcmp(*c, name) == 0)
            return true;
    return false;
}

namespace {

const GQuark faultQuark = g_quark_from_static_string("servo-panel-layout-fault");

struct Reading {
    int depth = 0;
};

const char* attribute(const char** names, const char** values, const char* wanted) {
    for (; *names; ++names, ++values)
        if (strcmp(*names, wanted) == 0)
            return *values;
    return nullptr;
}

// An element as the line names it: by its id, or by its tag and line.
std::string elementName(GMarkupParseContext* context, const char* tag, const char* id) {
    if (id && *id)
        return id;
    int line = 0;
    g_markup_parse_context_get_position(context, &line, nullptr);
    return "<" + std::string(tag) + "> at line " + std::to_string(line);
}

// What is wrong with one element, or "".
std::string elementFault(const Reading& reading, const char* tag, const char** names,
                         const char** values) {
    if (reading.depth > layoutMaxDepth)
        return "nested deeper than " + std::to_string(layoutMaxDepth) + " elements";
    if (const char* function = attribute(names, values, "type-func"))
        return std::string("type-func=\"") + function +
               "\": a layout may not name a function to run while it loads";
    const bool object = strcmp(tag, "object") == 0;
    if (!object && strcmp(tag, "template") != 0)
        return "";
    // A template names its parent class as well.
    for (const char* which : {"class", object ? nullptr : "parent"}) {
        const char* name = which ? attribute(names, values, which) : nullptr;
        if (name && !layoutClassAllowed(name))
            return std::string(name) + " is not a class a panel layout may use";
    }
    const char* id = attribute(names, values, "id");
    const char* name = attribute(names, values, "class");
    if (object && id && name && strcmp(id, "window1") == 0 && strcmp(name, "GtkWindow") != 0)
        return std::string("a ") + name + ", and the panel shows it as its window, a GtkWindow";
    return "";
}

void startElement(GMarkupParseContext* context, const char* tag, const char** names,
                  const char** values, gpointer data, GError** error) {
    Reading& reading = *static_cast<Reading*>(data);
    ++reading.depth;
    const std::string fault = elementFault(reading, tag, names, values);
    if (fault.empty())
        return;
    const std::string element = elementName(context, tag, attribute(names, values, "id"));
    g_set_error(error, faultQuark, 0, "%s: %s", element.c_str(), fault.c_str());
}

void endElement(GMarkupParseContext*, const char*, gpointer data, GError**) {
    --static_cast<Reading*>(data)->depth;
}

}  // namespace

std::string layoutFault(const char* text, size_t length) {
    const GMarkupParser parser = {startElement, endElement, nullptr, nullptr, nullptr};
    Reading reading;
    // The flags GtkBuilder parses with, so CDATA reads the same to both.
    GMarkupParseContext* context =
        g_markup_parse_context_new(&parser, G_MARKUP_TREAT_CDATA_AS_TEXT, &reading, nullptr);
    GError* error = nullptr;
    const gssize size = static_cast<gssize>(length);
    // Without the end of the parse, as GtkBuilder: it takes a layout cut
    // short for the objects it completes, and those are checked here too.
    g_markup_parse_context_parse(context, text, size, &error);
    g_markup_parse_context_free(context);
    if (!error)
        return "";
    // A value may hold a newline; the report is one line.
    g_strdelimit(error->message, "\r\n", ' ');
    std::string fault = error->message;
    g_error_free(error);
    return fault;
}
