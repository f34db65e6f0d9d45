// The lists a panel layout is read against: what the panel's own layout
// uses, and what a restyled copy may reasonably add (other containers,
// spacing, texts, tooltips, icons from the theme).
#include "LayoutSchema.h"

#include <glib.h>

// Each row gives the element, the parents it may stand in, the attributes it takes, and the class
// its object must be or derive from, where nullptr means any. The parent "" stands for the top of
// the document. Whatever has no row is refused.
const std::vector<LayoutElement> layoutElements = {
    {"interface", {""}, {}, nullptr},
    {"requires", {"interface"}, {"lib", "version"}, nullptr},
    {"object", {"interface", "child"}, {"class", "id"}, nullptr},
    {"child", {"object"}, {"type", "internal-child"}, nullptr},
    {"placeholder", {"child"}, {}, nullptr},
    {"property", {"object", "packing"}, {"name", "translatable", "context", "comments"}, nullptr},
    {"signal", {"object"}, {"name", "handler", "after", "swapped"}, nullptr},
    {"packing", {"child"}, {}, nullptr},
    {"style", {"object"}, {}, "GtkWidget"},
    {"class", {"style"}, {"name"}, nullptr},
    {"accessibility", {"object"}, {}, "GtkWidget"},
    {"relation", {"accessibility"}, {"type", "target"}, nullptr},
    {"attributes", {"object"}, {}, "GtkLabel"},
    {"attribute", {"attributes"}, {"name", "value", "start", "end"}, nullptr},
    {"items", {"object"}, {}, "GtkComboBoxText"},
    {"item", {"items"}, {"id", "translatable", "context", "comments"}, nullptr},
    {"widgets", {"object"}, {}, "GtkSizeGroup"},
    {"widget", {"widgets"}, {"name"}, nullptr},
};

// Appearance, text, arrangement and accessibility. Left out on purpose:
// whatever loads a file, an image or a URI (GtkImage's file, resource and
// pixbuf, a window's icon, an entry's icons), markup (it may hold links),
// a toggle's state (it starts off: the servo was told nothing yet), a
// default widget (Enter in an entry would run it), models and adjustments
// of scrolled widgets, and a tree selection's mode.
const std::vector<LayoutClass> layoutClasses = {
    {"GtkWidget", nullptr, false,
     {"visible", "sensitive", "can-focus", "has-focus", "is-focus", "focus-on-click",
      "receives-default", "tooltip-text", "has-tooltip", "halign", "valign", "hexpand", "vexpand",
      "hexpand-set", "vexpand-set", "expand", "margin", "margin-start", "margin-end", "margin-top",
      "margin-bottom", "margin-left", "margin-right", "width-request", "height-request",
      "no-show-all", "opacity", "name"},
     {}},
    {"GtkContainer", "GtkWidget", false, {"border-width"}, {}},
    {"GtkBin", "GtkContainer", false, {}, {}},
    {"GtkMisc", "GtkWidget", false, {"xalign", "yalign", "xpad", "ypad"}, {}},

    // Windows and what arranges widgets in them.
    {"GtkWindow", "GtkBin", true,
     {"title", "default-width", "default-height", "resizable", "modal", "transient-for",
      "destroy-with-parent", "window-position", "deletable", "decorated"},
     {}},
    {"GtkBox", "GtkContainer", true, {"orientation", "spacing", "homogeneous", "baseline-position"},
     {"expand", "fill", "padding", "pack-type", "position"}},
    {"GtkButtonBox", "GtkBox", true, {"layout-style"}, {"secondary", "non-homogeneous"}},
    {"GtkGrid", "GtkContainer", true,
     {"orientation", "row-spacing", "column-spacing", "row-homogeneous", "column-homogeneous",
      "baseline-row"},
     {"left-attach", "top-attach", "width", "height"}},
    {"GtkPaned", "GtkContainer", true, {"orientation", "position", "position-set", "wide-handle"},
     {"resize", "shrink"}},
    {"GtkNotebook", "GtkContainer", true,
     {"tab-pos", "show-tabs", "show-border", "scrollable", "enable-popup"},
     {"tab-label", "menu-label", "position", "tab-expand", "tab-fill"}},
    {"GtkFrame", "GtkBin", true, {"label", "label-xalign", "label-yalign", "shadow-type"}, {}},
    {"GtkExpander", "GtkBin", true,
     {"label", "expanded", "use-underline", "spacing", "label-fill", "resize-toplevel"},
     {}},
    {"GtkScrolledWindow", "GtkBin", true,
     {"hscrollbar-policy", "vscrollbar-policy", "shadow-type", "window-placement",
      "min-content-width", "min-content-height", "max-content-width", "max-content-height",
      "propagate-natural-width", "propagate-natural-height", "overlay-scrolling",
      "kinetic-scrolling"},
     {}},
    {"GtkViewport", "GtkBin", true, {"shadow-type"}, {}},

    // What shows something.
    {"GtkLabel", "GtkMisc", true,
     {"label", "use-underline", "mnemonic-widget", "justify", "wrap", "wrap-mode", "ellipsize",
      "width-chars", "max-width-chars", "lines", "selectable", "single-line-mode", "angle"},
     {}},
    // An icon of the theme, by its name.
    {"GtkImage", "GtkMisc", true, {"icon-name", "icon-size", "pixel-size", "use-fallback"}, {}},
    {"GtkSeparator", "GtkWidget", true, {"orientation"}, {}},
    {"GtkProgressBar", "GtkWidget", true,
     {"orientation", "show-text", "text", "inverted", "ellipsize", "pulse-step"},
     {}},
    {"GtkDrawingArea", "GtkWidget", true, {}, {}},

    // What the user sets.
    {"GtkButton", "GtkBin", true,
     {"label", "use-underline", "relief", "image", "image-position", "always-show-image"},
     {}},
    {"GtkToggleButton", "GtkButton", true, {"draw-indicator"}, {}},
    {"GtkEntry", "GtkWidget", true,
     {"text", "editable", "width-chars", "max-width-chars", "max-length", "xalign",
      "placeholder-text", "has-frame", "input-purpose"},
     {}},
    {"GtkSpinButton", "GtkEntry", true,
     {"adjustment", "climb-rate", "digits", "numeric", "update-policy", "value", "wrap",
      "snap-to-ticks"},
     {}},
    {"GtkComboBox", "GtkBin", false, {"active-id", "active", "popup-fixed-width"}, {}},
    {"GtkComboBoxText", "GtkComboBox", true, {}, {}},
    // A table's store and columns are made in code, from the register table.
    {"GtkTreeView", "GtkContainer", true, {"enable-search", "headers-visible", "enable-grid-lines"},
     {}},

    // Objects behind widgets.
    {"GtkAdjustment", nullptr, true,
     {"lower", "upper", "value", "step-increment", "page-increment", "page-size"},
     {}},
    {"GtkSizeGroup", nullptr, true, {"mode"}, {}},
    // Internal children only (layoutInternalChildren).
    {"GtkTreeSelection", nullptr, false, {}, {}},
    {"AtkObject", nullptr, false, {"accessible-name", "accessible-description", "accessible-role"},
     {}},
};

// Each row gives the holder's class, the internal child's name and the exact class of that child.
// Classes derived from the holder have it too. The child's class needs a row in layoutClasses,
// though not one a layout may name, because objectOf finds objects by that row.
const std::vector<LayoutInternalChild> layoutInternalChildren = {
    {"GtkWidget", "accessible", "AtkObject"},
    {"GtkTreeView", "selection", "GtkTreeSelection"},
};

// Only the names are held against this list, as written and with '-'. An attribute's value and its
// start and end are not.
const std::vector<const char*> layoutTextAttributes = {
    "weight", "style", "variant", "stretch", "scale", "size", "foreground", "background",
    "underline", "strikethrough", "letter-spacing", "rise", "family", "font-desc",
};

// The types a <relation> may have, compared exactly as they are spelled here.
const std::vector<const char*> layoutRelations = {
    "labelled-by", "label-for", "described-by", "description-for", "controlled-by",
    "controller-for", "member-of", "flows-to", "flows-from",
};

namespace {

// A frame's or an expander's label widget, a notebook's tab.
const struct {
    // Holds for derived classes too, as layoutChildTypeAllowed goes up the parents.
    const char* parent;
    const char* type;
} childTypes[] = {
    {"GtkFrame", "label"},
    {"GtkExpander", "label"},
    {"GtkNotebook", "tab"},
};

// These only explain a refusal; the lists above decide it. "active" is accepted on a
// GtkComboBoxText, whose parent lists it, and this row is used when a GtkToggleButton, which has
// no such entry, is given one.
const struct {
    // An element, an attribute or a property: one table serves all three. Properties arrive in
    // canonical form, so theirs are written with '-'.
    const char* name;
    // Put after a colon at the end of a report, so it starts in lower case and has no full stop.
    const char* reason;
} reasons[] = {
    {"template", "it defines a class of its own"},
    {"menu", "its items run actions by name"},
    {"accelerator", "it makes a key emit a signal by name"},
    {"action-widgets", "it belongs to dialogs, and the panel's layout has none"},
    {"type-func", "it names a function to run while the layout loads"},
    {"constructor", "it has another object build this one"},
    {"bind-source", "it ties a property to another object's, which can set a button off"},
    {"bind-property", "it ties a property to another object's, which can set a button off"},
    {"bind-flags", "it ties a property to another object's, which can set a button off"},
    {"file", "it names a file to open"},
    {"resource", "it names a resource to load"},
    {"uri", "it names a URI to open"},
    {"pixbuf", "it loads an image from a file"},
    {"icon", "it loads an image from a file"},
    {"gicon", "it names a file or an icon to load"},
    {"use-markup", "markup may hold a link, which opens a program; the panel's texts are plain"},
    {"tooltip-markup", "markup may hold a link, which opens a program; the panel's texts are plain"},
    {"active", "a toggle starts off: the servo was told nothing yet"},
    {"can-default", "Enter in an entry would run the default button"},
    {"has-default", "Enter in an entry would run the default button"},
    {"activates-default", "Enter in the entry would run the default button"},
    {"model", "the panel makes its tables' rows itself"},
};

}  // namespace

// Tags are compared exactly, case included. The pointer goes into the table itself, so it stays
// good after the call and is not to be freed.
const LayoutElement* layoutElement(const std::string& name) {
    for (const LayoutElement& element : layoutElements)
        if (name == element.name)
            return &element;
    return nullptr;
}

// Also finds the classes a layout may not name, as the walks up the parents need them. Whoever
// accepts a class from a layout has to look at named as well.
const LayoutClass* layoutClass(const std::string& name) {
    for (const LayoutClass& klass : layoutClasses)
        if (name == klass.name)
            return &klass;
    return nullptr;
}

// A class counts as its own ancestor. GtkSpinButton is followed to GtkEntry and GtkWidget, while
// GtkAdjustment ends after itself. A parent without a row would end the walk early, so every
// parent named in the table needs one.
bool layoutClassIs(const LayoutClass& klass, const std::string& ancestor) {
    // The parent is tested before the lookup because a std::string cannot be made from a null
    // pointer.
    for (const LayoutClass* c = &klass; c; c = c->parent ? layoutClass(c->parent) : nullptr)
        if (ancestor == c->name)
            return true;
    return false;
}

// An exact comparison, so a name that may use '_' has to go through canonicalName first. An empty
// list holds nothing, and "" matches only where it is listed, as it is for the parent of
// <interface>.
bool layoutListed(const std::vector<const char*>& list, const std::string& name) {
    for (const char* entry : list)
        if (name == entry)
            return true;
    return false;
}

// children chooses between the properties of the object and those it gives its children. Both are
// inherited: a GtkLabel gets "xalign" from GtkMisc, and a GtkButtonBox's child gets "fill" from
// GtkBox.
bool layoutPropertyAllowed(const LayoutClass& klass, const std::string& property, bool children) {
    for (const LayoutClass* c = &klass; c; c = c->parent ? layoutClass(c->parent) : nullptr)
        if (layoutListed(children ? c->childProperties : c->properties, property))
            return true;
    return false;
}

// Looks for the name and the holder together, so "selection" is found for a GtkTreeView but not
// for a GtkLabel, while "accessible" is found for both through GtkWidget.
const LayoutInternalChild* layoutInternalChild(const LayoutClass& klass, const std::string& name) {
    for (const LayoutInternalChild& child : layoutInternalChildren)
        if (name == child.name && layoutClassIs(klass, child.parent))
            return &child;
    return nullptr;
}

// Asked only when a <child> gives a type; one without it is not limited here. "tab" passes in a
// GtkNotebook and is refused in a GtkFrame.
bool layoutChildTypeAllowed(const LayoutClass& klass, const std::string& type) {
    for (const auto& row : childTypes)
        if (type == row.type && layoutClassIs(klass, row.parent))
            return true;
    return false;
}

// Exact names go first, then the pattern. "primary-icon-name" matches the pattern, but "icon-name"
// does not, having no '-' before "icon". An empty result means there is no reason to add, not that
// the name is allowed.
std::string layoutRefusalReason(const std::string& name) {
    for (const auto& row : reasons)
        if (name == row.name)
            return row.reason;
    // An entry's icons: each loads an image, from the theme or from a file.
    if (name.find("-icon-") != std::string::npos)
        return "it loads an image from a file";
    return "";
}

// From 1 to 128 characters. The ASCII test does not depend on the locale, and each byte of a UTF-8
// letter outside ASCII fails it.
bool layoutWord(const std::string& text) {
    if (text.empty() || text.size() > 128)
        return false;
    for (char c : text)
        if (!g_ascii_isalnum(c) && c != '-' && c != '_')
            return false;
    return true;
}

// "tooltip_text" becomes "tooltip-text", the form the lists are written in. Only '_' changes; case
// stays as it is.
std::string canonicalName(const std::string& name) {
    std::string canonical = name;
    for (char& c : canonical)
        if (c == '_')
            c = '-';
    return canonical;
}
