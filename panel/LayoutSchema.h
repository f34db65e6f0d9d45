// What a panel layout may hold, as lists of what it needs: the elements and
// where each belongs, each element's attributes, the classes and each
// class's properties (inherited ones listed once, on the class that has
// them). Nothing on these lists names a file, a URI, a resource or a
// function, binds one object's property to another's, or lets a layout
// say what a handler gets. GLib only, no GTK.
#ifndef SERVO_PANEL_LAYOUTSCHEMA_H
#define SERVO_PANEL_LAYOUTSCHEMA_H

#include <string>
#include <vector>

struct LayoutElement {
    const char* name;
    // The elements it may sit in; "" for the top of the file.
    std::vector<const char*> parents;
    std::vector<const char*> attributes;
    // For an element that one class reads itself (a label's attributes, a
    // widget's style): that class, which the object it sits in must be or
    // derive from; else nullptr.
    const char* readBy;
};

extern const std::vector<LayoutElement> layoutElements;

// The element of that name, or nullptr.
const LayoutElement* layoutElement(const std::string& name);

struct LayoutClass {
    const char* name;
    const char* parent;  // whose properties it inherits, on this list; or nullptr
    // Whether a layout may name it as an object's class; false for the
    // abstract classes that only pass their properties on, and for the
    // ones a layout reaches only as another object's internal child.
    bool named;
    std::vector<const char*> properties;
    std::vector<const char*> childProperties;  // what <packing> sets on its children
};

extern const std::vector<LayoutClass> layoutClasses;

// The class of that name, or nullptr.
const LayoutClass* layoutClass(const std::string& name);

// Whether a class is the other or derives from it, as far as this list knows.
bool layoutClassIs(const LayoutClass& klass, const std::string& ancestor);

// Whether a class or one of its ancestors takes the property (its name in
// canonical form, words joined by '-'); children: as a child property.
bool layoutPropertyAllowed(const LayoutClass& klass, const std::string& property, bool children);

// An object a class holds as its internal child: the name, and the class it is.
struct LayoutInternalChild {
    const char* parent;  // the holder's class, or one it derives from
    const char* name;
    const char* className;
};

extern const std::vector<LayoutInternalChild> layoutInternalChildren;

// The internal child of that name of an object of class klass, or nullptr.
const LayoutInternalChild* layoutInternalChild(const LayoutClass& klass, const std::string& name);

// Whether a child of an object of class klass may have that type ("label"
// for a frame's label widget, "tab" for a notebook's).
bool layoutChildTypeAllowed(const LayoutClass& klass, const std::string& type);

// The Pango attributes a label's <attribute> may name, and the relations an
// <accessibility> block may state.
extern const std::vector<const char*> layoutTextAttributes;
extern const std::vector<const char*> layoutRelations;

bool layoutListed(const std::vector<const char*>& list, const std::string& name);

// Why a layout holds no such element, property or attribute, where a
// reason is worth saying; "" otherwise.
std::string layoutRefusalReason(const std::string& name);

// Whether a text-valued attribute or property holds a value the panel
// takes: a style class or an icon name is a word, never a path.
bool layoutWord(const std::string& text);

// The name in canonical form: '_' as '-'.
std::string canonicalName(const std::string& name);

#endif
