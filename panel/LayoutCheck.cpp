// The layout's elements read once with GLib's markup parser, the same one
// GtkBuilder reads them with and with its flags, so both see the same
// elements; each is checked as it opens, before anything after it is read.
#include "LayoutCheck.h"

#include <glib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <vector>

#include "LayoutSchema.h"
#include "PanelWidgets.h"

namespace {

// The domain of the errors that refuse sets. GLib needs one on each error, but layoutFault tells a
// refusal from a markup error by reading.fault, not by this domain.
const GQuark faultQuark = g_quark_from_static_string("servo-panel-layout-fault");

// One open element, with what its children need to know of it.
struct Frame {
    std::string tag;
    int line = 0;                        // where its tag starts
    // Set on objects' frames and null on the others, which is how objectOf finds an object among
    // the open elements.
    const LayoutClass* klass = nullptr;  // an object's class
    std::string id;                      // an object's id
    const char* internalClass = nullptr;  // a child's: the class its internal object must be
    std::string property;                 // a property's name, canonical
    std::string text;                     // a property's value, as far as read
};

// What the parser's callbacks share during one layoutFault call, handed to them as user data. The
// text stays the caller's and has to outlive the reading.
struct Reading {
    const char* text;
    size_t length;
    std::vector<size_t> lineStarts;  // offsets in text
    // The path from the root to the innermost open element: openFault pushes a frame, endElement
    // pops it. While an element is being checked its own frame is not on it yet, so back() is its
    // parent.
    std::vector<Frame> open;
    bool sawInterface = false;
    std::set<std::string> ids;
    std::set<std::string> connected;  // handlers
    // Filled by refuse alone while parsing. Still empty after an error, it means that GLib itself
    // rejected the markup.
    LayoutFault fault;
};

// GMarkup passes names and values as parallel arrays ended by a null. An attribute that is absent
// gives nullptr, one given as empty gives "", and of two with the same name the first is returned.
const char* attribute(const char** names, const char** values, const char* wanted) {
    for (; *names; ++names, ++values)
        if (strcmp(*names, wanted) == 0)
            return *values;
    return nullptr;
}

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// "a GtkLabel", "an AtkObject".
std::string a(const std::string& className) {
    // The test for empty comes first because strchr given '\0' finds the string's own terminator,
    // which would count as a vowel.
    const bool vowel = !className.empty() && strchr("AEIOU", className[0]);
    return (vowel ? "an " : "a ") + className;
}

// The name picks the reason and need not appear in what: for the tag "template" the line ends with
// ": it defines a class of its own". A name without a reason leaves the line as it is.
std::string withReason(const std::string& what, const std::string& name) {
    const std::string reason = layoutRefusalReason(name);
    return reason.empty() ? what : what + ": " + reason;
}

// The innermost object open: the one an element sits in.
const Frame* objectOf(const Reading& reading) {
    // Elements between, such as <child> or <style>, have no class and are passed over. With a box
    // and a <child> in it open, the box is found; before the first object opens there is none.
    for (auto f = reading.open.rbegin(); f != reading.open.rend(); ++f)
        if (f->klass)
            return &*f;
    return nullptr;
}

// How a line names the object it is about: by its id, else not at all
// (the line number says where).
std::string who(const Reading& reading) {
    // An object still being checked is not open yet, so this would name the one around it;
    // objectFault therefore builds its own prefix.
    const Frame* object = objectOf(reading);
    return object && !object->id.empty() ? object->id + ": " : "";
}

// GtkBuilder's false, in any of the spellings it reads.
bool isFalse(const char* value) {
    // Case does not matter. Whatever is not listed counts as not false, a misspelling included, so
    // signalFault refuses it.
    for (const char* no : {"no", "false", "n", "f", "0"})
        if (g_ascii_strcasecmp(value, no) == 0)
            return true;
    return false;
}

// Checks where an element stands, before its attributes are looked at. It also hands back the
// schema's row through element, which is null for an unknown tag, so callers may use it only when
// the returned fault is empty.
std::string elementFault(const Reading& reading, const char* tag, const LayoutElement*& element) {
    element = layoutElement(tag);
    const std::string name = "<" + std::string(tag) + ">";
    if (!element)
        return withReason(name + " is not an element a panel layout holds", tag);
    // The root's parent is the empty string, which the schema lists as the parent of <interface>.
    // An <object> at the top has parent "" too, does not list it, and is reported as outside
    // <interface>.
    const std::string parent = reading.open.empty() ? "" : reading.open.back().tag;
    // A second root also has the parent "", so the list of parents alone would let it through. The
    // std::string makes this compare text instead of pointers.
    if (element->name == std::string("interface") && reading.sawInterface)
        return "a second <interface>: a layout is one";
    if (!layoutListed(element->parents, parent))
        return parent.empty() ? name + " outside <interface>"
                              : name + " does not belong in <" + parent + ">";
    const Frame* object = objectOf(reading);
    // The object may be of a class derived from readBy: <style> asks for GtkWidget and is accepted
    // in a GtkLabel, but not in a GtkAdjustment, whose row has no parent.
    if (element->readBy && !(object && layoutClassIs(*object->klass, element->readBy)))
        return name + " belongs to " + a(element->readBy) +
               (object ? ", not to " + a(object->klass->name) : "");
    return "";
}

// Looks at names alone. The values are judged afterwards by the function for the element, which
// relies on each attribute being there at most once, since attribute() sees only the first.
std::string attributesFault(const LayoutElement& element, const char** names) {
    const std::string tag = "<" + std::string(element.name) + ">";
    std::set<std::string> seen;
    for (; *names; ++names) {
        // Readers differ on which of two values counts.
        if (!seen.insert(*names).second)
            return tag + " gives " + quoted(*names) + " twice";
        if (layoutListed(element.attributes, *names))
            continue;
        const std::string what = tag + " takes no attribute " + quoted(*names);
        // The schema's reasons have no row for "object", so this one is given here.
        if (strcmp(element.name, "signal") == 0 && strcmp(*names, "object") == 0)
            return what + ": the panel's table gives each handler what it works on";
        return withReason(what, *names);
    }
    return "";
}

std::string requiresFault(const char** names, const char** values) {
    const char* lib = attribute(names, values, "lib");
    const char* version = attribute(names, values, "version");
    if (!lib || strcmp(lib, "gtk+") != 0)
        return std::string("<requires> names ") + (lib ? quoted(lib) : "no library") +
               ": a panel layout requires gtk+ alone";
    // Skips the two characters of "3.", so "3.20" leaves "20". A missing version or another major
    // one leaves "", which is refused below.
    const char* minor = version && g_str_has_prefix(version, "3.") ? version + 2 : "";
    // Starts false when nothing follows the prefix, so "3." is refused. "3.20.1" is refused as
    // well, because its second dot is not a digit.
    bool digits = *minor != '\0';
    for (const char* c = minor; *c; ++c)
        digits = digits && g_ascii_isdigit(*c);
    if (!digits)
        return std::string("<requires> names gtk+ ") + (version ? version : "of no version") +
               ", and the panel runs on GTK 3 (3.0 to 3.24)";
    return "";
}

// Fills the frame's id and class as well as checking them. The id comes first, so that every later
// message can name the object.
std::string objectFault(Reading& reading, Frame& frame, const char** names, const char** values) {
    const char* className = attribute(names, values, "class");
    const char* id = attribute(names, values, "id");
    frame.id = id ? id : "";
    const std::string named = frame.id.empty() ? "" : frame.id + ": ";
    if (!className)
        return named + "<object> names no class";
    frame.klass = layoutClass(className);
    // elementFault has already made sure that an <interface> or a <child> is open, so there is a
    // last frame to read.
    const Frame& parent = reading.open.back();
    // An internal child must be of exactly the class its holder creates, and that class need not
    // be one a layout may name: AtkObject is accepted here and refused as an ordinary object.
    if (parent.internalClass) {
        if (strcmp(className, parent.internalClass) != 0)
            return named + a(className) + " in place of an internal child that is " +
                   a(parent.internalClass);
    } else if (!frame.klass || !frame.klass->named) {
        // Some rows, GtkBin for one, exist only for other classes to inherit from. Naming one is
        // refused just like naming an unknown class.
        frame.klass = nullptr;
        return named + className + " is not a class a panel layout may use";
    }
    // insert reports false for an id already taken. Objects without an id are left out, so there
    // may be many of them.
    if (!frame.id.empty() && !reading.ids.insert(frame.id).second)
        return named + "a second object with this id";
    // Where the panel asks for a class under this id, a derived one is not enough: a
    // GtkToggleButton is refused where a GtkButton is wanted.
    const char* wanted = id ? panelWidgetClass(id) : nullptr;
    if (wanted && strcmp(wanted, className) != 0)
        return named + a(className) + ", where the panel needs " + a(wanted) + " exactly";
    return "";
}

std::string childFault(const Reading& reading, Frame& frame, const char** names,
                       const char** values) {
    // Cannot be null: the schema lets <child> stand only in <object>, and an object that was
    // accepted has its class set.
    const Frame& holder = *objectOf(reading);
    const std::string on = who(reading);
    if (const char* type = attribute(names, values, "type"))
        if (!layoutChildTypeAllowed(*holder.klass, type))
            return on + "a child of type " + quoted(type) + " in " + a(holder.klass->name);
    if (const char* internal = attribute(names, values, "internal-child")) {
        const LayoutInternalChild* child = layoutInternalChild(*holder.klass, internal);
        if (!child)
            return on + a(holder.klass->name) + " has no internal child " + quoted(internal) +
                   " a panel layout may reach";
        // Kept on the <child> for objectFault, which reads it when the object inside opens. For
        // "accessible" in a GtkButton that object has to be an AtkObject.
        frame.internalClass = child->className;
    }
    return "";
}

// Judges a property by its name and the object's class. The value comes later as text, and only an
// icon's name is looked at, in endElement.
std::string propertyFault(const Reading& reading, Frame& frame, const char** names,
                          const char** values) {
    const char* name = attribute(names, values, "name");
    if (!name)
        return who(reading) + "<property> names no property";
    // GObject takes '_' and '-' in names alike, so "icon_name" has to meet the same list entry and
    // the same check in endElement as "icon-name".
    frame.property = canonicalName(name);
    // In <packing>, the child's object is closed: the object open is the
    // container, whose child properties these are.
    const bool packing = reading.open.back().tag == "packing";
    const LayoutClass* klass = objectOf(reading)->klass;
    std::string property = frame.property;
    // "AtkObject::accessible-name": the class named must be the object's own
    // or one it derives from.
    const size_t scope = property.find("::");
    // For "AtkObject::accessible-name" the scope is 9, and erasing 11 characters leaves
    // "accessible-name". Child properties take no such prefix here.
    if (scope != std::string::npos) {
        if (packing || !layoutClassIs(*klass, property.substr(0, scope)))
            return who(reading) + quoted(name) + " names a class that " + a(klass->name) +
                   " is not";
        property.erase(0, scope + 2);
        // The frame keeps the name without its class, so that "GtkImage::icon-name" still gets its
        // value checked when the element closes.
        frame.property = property;
    }
    // The two lists differ: "fill" passes in the <packing> of a GtkBox's child but not as a
    // property of the box itself.
    if (layoutPropertyAllowed(*klass, property, packing))
        return "";
    const std::string what = quoted(property) + " is not a " +
                             (packing ? "child property" : "property") +
                             " a panel layout may set on " + a(klass->name) +
                             (packing ? "'s children" : "");
    return withReason(who(reading) + what, property);
}

std::string signalFault(Reading& reading, const char** names, const char** values) {
    const char* signal = attribute(names, values, "name");
    const char* handler = attribute(names, values, "handler");
    const std::string on = who(reading);
    if (!signal || !handler)
        return on + "<signal> without its name or its handler";
    // Both flags may be written out as false. Any other value is refused, since it would change
    // the order of the handler's arguments or when it runs.
    for (const char* flag : {"after", "swapped"}) {
        const char* value = attribute(names, values, flag);
        if (value && !isFalse(value))
            return on + handler + " connected " + flag +
                   ": the panel's handlers take their widget first, before any other";
    }
    const PanelConnection* row = panelConnection(handler);
    if (!row)
        return on + "no handler " + quoted(handler) + " in this panel";
    // The handler, the widget's id and the signal must all agree with one row. Only the layout's
    // spelling is made canonical, so the panel's table has to write its signals with '-'.
    const Frame& object = *objectOf(reading);
    const std::string wanted = "\"" + row->signal + "\" of " + row->widget;
    if (object.id != row->widget || canonicalName(signal) != row->signal)
        return on + handler + " on " + quoted(signal) + ": the panel connects it to " + wanted +
               " alone";
    // Counted over the whole layout, which is enough because a handler has passed only on the one
    // widget and signal of its row.
    if (!reading.connected.insert(handler).second)
        return on + handler + " connected twice: one " + row->signal + " would run it twice";
    return "";
}

// Handles the elements whose values need checking but no frame. Those without a case here, such as
// <style> or <item>, are accepted as they are.
std::string valueFault(const char* tag, const char** names, const char** values,
                       const Reading& reading) {
    const std::string on = who(reading);
    if (strcmp(tag, "class") == 0) {
        const char* name = attribute(names, values, "name");
        if (!name || !layoutWord(name))
            return on + "style class " + quoted(name ? name : "") +
                   ": a style class is one word of letters, digits, '-' and '_'";
    } else if (strcmp(tag, "relation") == 0) {
        // Compared as written, without canonicalName: "labelled_by" is refused. The target is not
        // looked at.
        const char* type = attribute(names, values, "type");
        if (!type || !layoutListed(layoutRelations, type))
            return on + "no relation " + quoted(type ? type : "") + " a panel layout may state";
    } else if (strcmp(tag, "attribute") == 0) {
        const char* name = attribute(names, values, "name");
        if (!name || !layoutListed(layoutTextAttributes, name))
            return on + "no text attribute " + quoted(name ? name : "") +
                   " a panel layout may set";
    }
    return "";
}

// Runs the checks from general to particular, and the first fault ends them. The later ones lean
// on the earlier: they take the parent and the surrounding object as given.
std::string openFault(int line, Reading& reading, const char* tag, const char** names,
                      const char** values) {
    // Counts the elements already open, so 256 may be open at once and the next one inside them is
    // refused.
    if (static_cast<int>(reading.open.size()) >= layoutMaxDepth)
        return "nested deeper than " + std::to_string(layoutMaxDepth) + " elements";
    const LayoutElement* element = nullptr;
    std::string fault = elementFault(reading, tag, element);
    // element is null after an unknown tag, so it is followed only once elementFault has found
    // nothing.
    if (fault.empty())
        fault = attributesFault(*element, names);
    if (!fault.empty()) {
        // An object is named by its own id, anything else by its object's.
        const char* id = strcmp(tag, "object") == 0 ? attribute(names, values, "id") : nullptr;
        return (strcmp(tag, "object") != 0 ? who(reading) : id ? std::string(id) + ": " : "") +
               fault;
    }
    Frame frame;
    frame.tag = tag;
    frame.line = line;
    if (strcmp(tag, "interface") == 0)
        reading.sawInterface = true;
    else if (strcmp(tag, "requires") == 0)
        fault = requiresFault(names, values);
    else if (strcmp(tag, "object") == 0)
        fault = objectFault(reading, frame, names, values);
    else if (strcmp(tag, "child") == 0)
        fault = childFault(reading, frame, names, values);
    else if (strcmp(tag, "property") == 0)
        fault = propertyFault(reading, frame, names, values);
    else if (strcmp(tag, "signal") == 0)
        fault = signalFault(reading, names, values);
    else
        fault = valueFault(tag, names, values, reading);
    // Pushed only after the checks, which need the parent as the last frame. endElement pops one
    // frame for each element that closes, so every accepted element must push one.
    reading.open.push_back(std::move(frame));
    return fault;
}

// The line of the tag the parser has just read. It counts bytes, and a
// newline as the first of the line it starts, and reports where it is past
// the tag, a line too far where the tag ends one; the tag's own '<' is the
// last one before that place.
int tagLine(GMarkupParseContext* context, const Reading& reading) {
    int line = 0, column = 0;
    g_markup_parse_context_get_position(context, &line, &column);
    // Keeps the index below within lineStarts; outside it the parser's own number has to do.
    if (line < 1 || static_cast<size_t>(line) > reading.lineStarts.size())
        return line;
    // From the second line on, column 1 is the newline before the line, hence one less than the
    // line's start.
    const size_t start = line == 1 ? 0 : reading.lineStarts[line - 1] - 1;
    size_t at = std::min(start + static_cast<size_t>(std::max(column - 1, 0)), reading.length);
    // Steps back before it looks, since the place is just past the tag and may be the end of the
    // text, where there is nothing to read.
    while (at > 0 && reading.text[--at] != '<') {
    }
    // The number of lines that start at or before the '<' is its line, counted from 1.
    return static_cast<int>(std::upper_bound(reading.lineStarts.begin(), reading.lineStarts.end(),
                                             at) -
                            reading.lineStarts.begin());
}

// Setting the error makes GMarkup stop, so no callback follows and the first fault is the one
// reported.
void refuse(int line, Reading& reading, const std::string& what, GError** error) {
    // A value may hold a newline; the report is one line.
    std::string text = what;
    for (char& c : text)
        if (c == '\n' || c == '\r')
            c = ' ';
    reading.fault = LayoutFault{line, text};
    // The literal form, because text quotes the layout and a '%' in it must not be read as a
    // format.
    g_set_error_literal(error, faultQuark, 0, text.c_str());
}

void startElement(GMarkupParseContext* context, const char* tag, const char** names,
                  const char** values, gpointer data, GError** error) {
    Reading& reading = *static_cast<Reading*>(data);
    const int line = tagLine(context, reading);
    const std::string fault = openFault(line, reading, tag, names, values);
    if (!fault.empty())
        refuse(line, reading, fault, error);
}

// The text of one property may come in several pieces, so it is appended, and by length, as a
// piece need not end in a null. Text in other elements is ignored.
void onText(GMarkupParseContext*, const char* text, gsize length, gpointer data, GError**) {
    Reading& reading = *static_cast<Reading*>(data);
    if (!reading.open.empty() && reading.open.back().tag == "property")
        reading.open.back().text.append(text, length);
}

// An icon is named, never given as a path.
void endElement(GMarkupParseContext*, const char*, gpointer data, GError** error) {
    Reading& reading = *static_cast<Reading*>(data);
    // Taken off before the check, so who() looks at what is still open: the object that has the
    // property. The frame is moved out first because pop_back destroys it.
    const Frame frame = std::move(reading.open.back());
    reading.open.pop_back();
    if (frame.property != "icon-name")
        return;
    // Blanks around the name are dropped, so a value on a line of its own passes: "  ok " has
    // first 2 and last 3, which gives 2 characters. Blanks alone give "", which layoutWord
    // refuses.
    const size_t first = frame.text.find_first_not_of(" \t\r\n");
    const std::string value = first == std::string::npos
                                  ? ""
                                  : frame.text.substr(first, frame.text.find_last_not_of(
                                                                 " \t\r\n") + 1 - first);
    // A '/' or '.' fails here, which keeps paths out. The line given is that of the opening tag,
    // not of the closing one.
    if (!layoutWord(value))
        refuse(frame.line, reading,
               who(reading) + "icon " + quoted(frame.text) +
                   ": an icon is named from the theme, in letters, digits, '-' and '_'",
               error);
}

// GLib's own words for markup that does not parse, and its line: it starts
// them with the place.
LayoutFault markupFault(const char* message, int parserLine) {
    // words stays 0 unless the whole prefix matched, since sscanf does not count %n in its result
    // and would return 2 even if the colon were missing.
    int line = 0, column = 0, words = 0;
    LayoutFault fault{parserLine, message};
    if (sscanf(message, "Error on line %d char %d: %n", &line, &column, &words) == 2 && words > 0)
        fault = LayoutFault{line, message + words};
    for (char& c : fault.what)
        if (c == '\n' || c == '\r')
            c = ' ';
    return fault;
}

}  // namespace

// Returns an empty fault for a layout that may go to the builder. The text needs no terminating
// null, and nothing is kept from one call to the next.
LayoutFault layoutFault(const char* text, size_t length) {
    const GMarkupParser parser = {startElement, endElement, onText, nullptr, nullptr};
    Reading reading;
    reading.text = text;
    reading.length = length;
    // The first line starts at 0 and each newline starts another after it: "a\nb" gives 0 and 2.
    // tagLine needs the whole list before the parsing begins.
    reading.lineStarts.push_back(0);
    for (size_t i = 0; i < length; ++i)
        if (text[i] == '\n')
            reading.lineStarts.push_back(i + 1);
    // With this flag CDATA reaches onText as text. Without it an icon's name written as CDATA
    // would go past the check in endElement.
    GMarkupParseContext* context =
        g_markup_parse_context_new(&parser, G_MARKUP_TREAT_CDATA_AS_TEXT, &reading, nullptr);
    GError* error = nullptr;
    const gssize size = static_cast<gssize>(length);
    // end_parse finds what only the end can show, such as an element left open. It is called only
    // after a parse that succeeded, so error is set at most once.
    if (g_markup_parse_context_parse(context, text, size, &error))
        g_markup_parse_context_end_parse(context, &error);
    // After a refusal the fault already holds its line and text, and error merely carried the stop
    // through GLib.
    if (error && reading.fault.empty()) {
        int line = 0;
        g_markup_parse_context_get_position(context, &line, nullptr);
        reading.fault = markupFault(error->message, line);
    }
    if (error)
        g_error_free(error);
    g_markup_parse_context_free(context);
    return reading.fault;
}
