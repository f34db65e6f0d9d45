// The layout's check before GtkBuilder reads it: what it refuses, at which
// line and in what words; what it lets through (the panel's own layout and
// copies that only restyle it); and that its lists name real classes and
// properties, none of which loads anything, and that the panel's widgets and
// connections are on them.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "LayoutCheck.h"
#include "LayoutSchema.h"
#include "PanelWidgets.h"

namespace {

// A layout with window1 holding body, which starts on line 3.
std::string windowWith(const std::string& body) {
    // The two opening lines end in line breaks, and the expected line numbers rest on that: a
    // fault on the first line of body is reported at 3, one after a single break inside body at 4.
    // Adding or joining lines here shifts the numbers in the refusal table.
    return "<interface>\n<object class=\"GtkWindow\" id=\"window1\">\n" + body +
           "</object>\n</interface>\n";
}

std::string child(const std::string& object) { return "<child>" + object + "</child>\n"; }

// Elements nested depth deep, the interface included, on one line: boxes
// in boxes, each in its parent's <child>.
std::string nested(int depth) {
    // Odd steps open an object and even ones a child, and each closing tag is put in front of the
    // earlier ones, so that they close in reverse order. The interface counts as the first
    // element: nested(3) gives interface, object, child. With the bound of 256 the loop stops
    // after 255 steps, innermost an object; one deeper adds a child tag.
    std::string open = "<interface>", close = "</interface>";
    for (int i = 1; i < depth; ++i) {
        const char* tag = i % 2 ? "object" : "child";
        open += i % 2 ? "<object class=\"GtkBox\">" : "<child>";
        close = std::string("</") + tag + ">" + close;
    }
    return open + close;
}

// Reads the layout file from the path in the build's macro. A file that cannot be opened gives an
// empty string, which the check refuses, so the row with the panel's own layout then fails instead
// of passing on nothing.
std::string shipped() {
    std::ifstream in(SERVO_PANEL_LAYOUT);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The built-in layout with each old text replaced, once, by its new one.
std::string edited(std::initializer_list<std::pair<std::string, std::string>> edits) {
    // The edits run in order, each on the result of the one before, and each changes the first
    // place where its old text occurs. That place matters: the edit of border_width adds
    // default_width, a property of a window, so the window's own border width has to be the first
    // one of 10 in the layout.
    std::string text = shipped();
    for (const auto& [old, replacement] : edits) {
        const size_t at = text.find(old);
        // An old text that is not found must fail the test. Otherwise the row would hand over the
        // layout unchanged and pass without having tried its restyling. ADD_FAILURE lets the
        // function go on and return its string, which a fatal assertion could not do here.
        if (at == std::string::npos)
            ADD_FAILURE() << "the layout holds no " << old << "; update this table";
        else
            text.replace(at, old.size(), replacement);
    }
    return text;
}

// Turns a fault into one string that both tables can compare, such as "2: a second <interface>: a
// layout is one"; no fault gives the empty string. The length is passed along with the text.
std::string check(const std::string& text) {
    const LayoutFault fault = layoutFault(text.data(), text.size());
    return fault.empty() ? "" : std::to_string(fault.line) + ": " + fault.what;
}

// The reason that follows the refused attribute's name. It begins with the colon that joins the
// two.
const std::string bindingRefusal =
    ": it ties a property to another object's, which can set a button off";

// Each row is a small layout with a fault, paired with the exact answer expected. Many would load
// in GtkBuilder without complaint, so what is tested is the panel's own stricter rule and its
// wording. To allow something new, take its row out here and add a layout that uses it to the
// accepting test below.
TEST(LayoutCheckTest, RefusesWhatAPanelLayoutDoesNotHoldAtItsLine) {
    const struct {
        // Printed with a failure, so that the row can be found without counting.
        const char* what;
        std::string layout;
        // The whole answer: line, then the id of the innermost open object if it has one, then the
        // reason. An image without an id inside window1 gets no prefix, rather than the window's.
        // In a packing the child object has already closed, so the prefix is its container's,
        // window1. Property names are given with dashes even where the layout wrote underscores:
        // use_markup is answered as "use-markup".
        std::string line;
    } rows[] = {
        // What reached the servos or hung the panel.
        {"button9 a toggle bound to the window's visibility, which clicks it as the window shows",
         windowWith("<property name=\"visible\">False</property>\n"
                    "<child><object class=\"GtkToggleButton\" id=\"button9\">\n"
                    "<property name=\"active\" bind-source=\"window1\" bind-property=\"visible\" "
                    "bind-flags=\"sync-create\"/>\n"
                    "<signal name=\"clicked\" handler=\"on_button9_clicked\" swapped=\"no\"/>\n"
                    "</object></child>\n"),
         "4: button9: a GtkToggleButton, where the panel needs a GtkButton exactly"},
        {"a binding on a button of the right class",
         windowWith(child("<object class=\"GtkButton\" id=\"button1\">\n"
                          "<property name=\"sensitive\" bind-source=\"window1\" "
                          "bind-property=\"visible\"/></object>")),
         "4: button1: <property> takes no attribute \"bind-source\"" + bindingRefusal},
        {"an image that opens the line",
         windowWith(child("<object class=\"GtkImage\">\n"
                          "<property name=\"file\">/dev/ttyUSB0</property></object>")),
         "4: \"file\" is not a property a panel layout may set on a GtkImage: it names a file "
         "to open"},
        {"an image from a resource",
         windowWith(child("<object class=\"GtkImage\" id=\"i\"><property name=\"resource\">"
                          "/org/x</property></object>")),
         "3: i: \"resource\" is not a property a panel layout may set on a GtkImage: it names a "
         "resource to load"},
        {"an icon named by a path",
         windowWith(child("<object class=\"GtkImage\" id=\"i\">\n<property name=\"icon_name\">"
                          "/dev/ttyUSB0</property>\n</object>")),
         "4: i: icon \"/dev/ttyUSB0\": an icon is named from the theme, in letters, digits, '-' "
         "and '_'"},
        {"a label whose markup holds a link",
         windowWith(child("<object class=\"GtkLabel\" id=\"l\">\n"
                          "<property name=\"label\">&lt;a href=\"file:///dev/ttyUSB0\"&gt;x&lt;/a&gt;"
                          "</property>\n<property name=\"use_markup\">True</property></object>")),
         "5: l: \"use-markup\" is not a property a panel layout may set on a GtkLabel: markup "
         "may hold a link, which opens a program; the panel's texts are plain"},
        {"a tooltip in markup",
         windowWith(child("<object class=\"GtkLabel\"><property name=\"tooltip-markup\">x"
                          "</property></object>")),
         "3: \"tooltip-markup\" is not a property a panel layout may set on a GtkLabel: markup "
         "may hold a link, which opens a program; the panel's texts are plain"},
        {"a window's icon, which loads a file",
         windowWith("<property name=\"icon\">/etc/shadow</property>\n"),
         "3: window1: \"icon\" is not a property a panel layout may set on a GtkWindow: it loads "
         "an image from a file"},
        {"an entry's icon",
         windowWith(child("<object class=\"GtkEntry\"><property name=\"primary-icon-gicon\">"
                          "/dev/ttyUSB0</property></object>")),
         "3: \"primary-icon-gicon\" is not a property a panel layout may set on a GtkEntry: it "
         "loads an image from a file"},
        {"a toggle that starts on",
         windowWith(child("<object class=\"GtkToggleButton\" id=\"togglebutton1\">"
                          "<property name=\"active\">True</property></object>")),
         "3: togglebutton1: \"active\" is not a property a panel layout may set on a "
         "GtkToggleButton: a toggle starts off: the servo was told nothing yet"},
        {"Enter in an entry running the synchronised move",
         windowWith(child("<object class=\"GtkEntry\" id=\"entry5\"><property "
                          "name=\"activates-default\">True</property></object>")),
         "3: entry5: \"activates-default\" is not a property a panel layout may set on a "
         "GtkEntry: Enter in the entry would run the default button"},
        // Elements and attributes.
        {"a template", "<interface>\n<template class=\"GtkWindow\" parent=\"GtkWindow\"/>\n</interface>",
         "2: <template> is not an element a panel layout holds: it defines a class of its own"},
        {"a menu", "<interface>\n<menu id=\"m\"/>\n</interface>",
         "2: <menu> is not an element a panel layout holds: its items run actions by name"},
        {"an accelerator",
         windowWith(child("<object class=\"GtkButton\" id=\"button9\">\n<accelerator key=\"a\" "
                          "signal=\"clicked\"/></object>")),
         "4: button9: <accelerator> is not an element a panel layout holds: it makes a key emit a "
         "signal by name"},
        {"a type function",
         windowWith(child("<object class=\"GtkButton\" type-func=\"on_button9_clicked\"/>")),
         "3: <object> takes no attribute \"type-func\": it names a function to run while the "
         "layout loads"},
        {"an unknown attribute",
         windowWith("<property name=\"title\" colour=\"red\">x</property>\n"),
         "3: window1: <property> takes no attribute \"colour\""},
        {"an attribute given twice",
         windowWith("<signal name=\"clicked\" handler=\"on_button9_clicked\" handler=\"x\"/>\n"),
         "3: window1: <signal> gives \"handler\" twice"},
        {"a packing outside a child", windowWith("<packing/>\n"),
         "3: window1: <packing> does not belong in <object>"},
        {"an object outside the interface", "<object class=\"GtkBox\"/>",
         "1: <object> outside <interface>"},
        {"a second interface", "<interface/>\n<interface/>", "2: a second <interface>: a layout is one"},
        {"a label's attributes on a button",
         windowWith(child("<object class=\"GtkButton\">\n<attributes/></object>")),
         "4: <attributes> belongs to a GtkLabel, not to a GtkButton"},
        {"requires gtk+ 4.0", "<interface>\n<requires lib=\"gtk+\" version=\"4.0\"/>\n</interface>",
         "2: <requires> names gtk+ 4.0, and the panel runs on GTK 3 (3.0 to 3.24)"},
        {"requires another library", "<interface><requires lib=\"libhandy\" version=\"1.0\"/></interface>",
         "1: <requires> names \"libhandy\": a panel layout requires gtk+ alone"},
        // Classes and the panel's widgets.
        {"a class off the list",
         windowWith(child("<object class=\"GtkFileChooserButton\" id=\"savecsv\"/>")),
         "3: savecsv: GtkFileChooserButton is not a class a panel layout may use"},
        {"a class an object is only as an internal child",
         windowWith(child("<object class=\"AtkObject\"/>")),
         "3: AtkObject is not a class a panel layout may use"},
        {"an internal child the list lacks",
         windowWith(child("<object class=\"GtkBox\"><child internal-child=\"vbox\"/></object>")),
         "3: a GtkBox has no internal child \"vbox\" a panel layout may reach"},
        {"another class as an internal child",
         windowWith("<child internal-child=\"accessible\"><object class=\"GtkLabel\"/></child>\n"),
         "3: a GtkLabel in place of an internal child that is an AtkObject"},
        {"an entry of the panel as a spin button",
         windowWith(child("<object class=\"GtkSpinButton\" id=\"entry23\"/>")),
         "3: entry23: a GtkSpinButton, where the panel needs a GtkEntry exactly"},
        {"window1 a label", "<interface><object class=\"GtkLabel\" id=\"window1\"/></interface>",
         "1: window1: a GtkLabel, where the panel needs a GtkWindow exactly"},
        {"a second object of one id",
         windowWith(child("<object class=\"GtkBox\" id=\"b\"/>") +
                    child("<object class=\"GtkBox\" id=\"b\"/>")),
         "4: b: a second object with this id"},
        {"a property of a class the object is not",
         windowWith("<property name=\"GtkLabel::label\">x</property>\n"),
         "3: window1: \"GtkLabel::label\" names a class that a GtkWindow is not"},
        {"a child property its container does not have",
         windowWith(child("<object class=\"GtkBox\"/><packing><property name=\"left-attach\">1"
                          "</property></packing>")),
         "3: window1: \"left-attach\" is not a child property a panel layout may set on a "
         "GtkWindow's children"},
        {"a style class that is a path",
         windowWith("<style><class name=\"../x\"/></style>\n"),
         "3: window1: style class \"../x\": a style class is one word of letters, digits, '-' "
         "and '_'"},
        {"a Pango attribute off the list",
         windowWith(child("<object class=\"GtkLabel\"><attributes><attribute name=\"fallback\" "
                          "value=\"x\"/></attributes></object>")),
         "3: no text attribute \"fallback\" a panel layout may set"},
        {"one element deeper than the bound", nested(layoutMaxDepth + 1),
         "1: nested deeper than 256 elements"},
        // Connections.
        {"a signal naming the object its handler gets",
         windowWith(child("<object class=\"GtkButton\" id=\"button4\">\n"
                          "<signal name=\"clicked\" handler=\"on_button4_clicked\" "
                          "object=\"entry7\"/></object>")),
         "4: button4: <signal> takes no attribute \"object\": the panel's table gives each "
         "handler what it works on"},
        {"a handler on another widget",
         windowWith(child("<object class=\"GtkButton\" id=\"button1\">\n"
                          "<signal name=\"clicked\" handler=\"on_button9_clicked\"/></object>")),
         "4: button1: on_button9_clicked on \"clicked\": the panel connects it to \"clicked\" of "
         "button9 alone"},
        {"a handler on another signal of its widget",
         windowWith(child("<object class=\"GtkButton\" id=\"button3\">\n"
                          "<signal name=\"clicked\" handler=\"on_button3_button_press_event\"/>"
                          "</object>")),
         "4: button3: on_button3_button_press_event on \"clicked\": the panel connects it to "
         "\"button-press-event\" of button3 alone"},
        {"a handler on an object without an id",
         windowWith(child("<object class=\"GtkButton\"><signal name=\"clicked\" "
                          "handler=\"on_button9_clicked\"/></object>")),
         "3: on_button9_clicked on \"clicked\": the panel connects it to \"clicked\" of button9 "
         "alone"},
        {"a function that is no handler",
         windowWith("<signal name=\"destroy\" handler=\"gtk_main_quit\"/>\n"),
         "3: window1: no handler \"gtk_main_quit\" in this panel"},
        {"a handler connected twice",
         windowWith(child("<object class=\"GtkButton\" id=\"button9\">\n"
                          "<signal name=\"clicked\" handler=\"on_button9_clicked\"/>\n"
                          "<signal name=\"clicked\" handler=\"on_button9_clicked\"/></object>")),
         "5: button9: on_button9_clicked connected twice: one clicked would run it twice"},
        {"a swapped connection",
         windowWith(child("<object class=\"GtkButton\" id=\"button9\"><signal name=\"clicked\" "
                          "handler=\"on_button9_clicked\" swapped=\"yes\"/></object>")),
         "3: button9: on_button9_clicked connected swapped: the panel's handlers take their "
         "widget first, before any other"},
        // The markup's own errors, and what GtkBuilder would build part of.
        {"markup that does not parse",
         "<interface>\n<object class=\"GtkWindow\" id=\"window1\">\n</interface>\n",
         "3: Element \xe2\x80\x9cinterface\xe2\x80\x9d was closed, but the currently open "
         "element is \xe2\x80\x9cobject\xe2\x80\x9d"},
        {"a fault before a later markup error",
         "<interface><object class=\"GtkSocket\" id=\"s\"/></oops>",
         "1: s: GtkSocket is not a class a panel layout may use"},
    };
    // The rows do not depend on one another, and a failed comparison does not stop the loop, so
    // one run shows every row that differs.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // The comparison is exact, so a reworded message has to be changed in the table too. The
        // row whose markup does not parse carries the words of GLib's markup parser, with its
        // curly quotes written out as UTF-8 bytes, and so follows GLib's wording as well.
        EXPECT_EQ(row.line, check(row.layout));
    }
    // Cut short, the layout would have GtkBuilder build what it completes.
    EXPECT_NE("", check(windowWith("").substr(0, 60)));
    // An empty text has no interface and is refused too. Both of these checks ask for some fault,
    // whatever its words. The cut above falls inside the window's closing tag: 12 characters for
    // the first line, 40 for the second, and 8 of the 9 in "</object>".
    EXPECT_NE("", check(""));
}

// The other side of the refusals: a rule made too strict fails here. Some rows edit the shipped
// layout, so they follow its texts and need updating when those change; the rest are small layouts
// that use elements such as a frame, a paned or an accessible relation.
TEST(LayoutCheckTest, LetsTheBuiltInLayoutAndItsRestylingsThrough) {
    const struct {
        const char* what;
        // Property names are accepted with underscores and with dashes, as border_width and
        // margin-top show. The button's image is given as the id of an object that stands before
        // the window in the same layout. In the last row the refused words are text or CDATA, not
        // elements or attributes, and the id window10 merely begins like window1, so the label is
        // not held to the window's class.
        std::string layout;
    } rows[] = {
        {"the panel's own layout", shipped()},
        {"other texts",
         edited({{"Refresh _telemetry", "_Read the servos"},
                 {"translatable=\"yes\">Move _both", "translatable=\"yes\" context=\"button\" "
                                                     "comments=\"both goals\">Move _together"}})},
        {"other margins and spacing",
         edited({{"<property name=\"border_width\">10</property>",
                  "<property name=\"border_width\">4</property>"
                  "<property name=\"default_width\">900</property>"},
                 {"<property name=\"spacing\">6</property>",
                  "<property name=\"spacing\">12</property>"
                  "<property name=\"margin-top\">8</property>"}})},
        {"another tooltip, a style class and an icon from the theme",
         edited({{"<property name=\"tooltip_text\" translatable=\"yes\">Read present speed, position, "
                  "temperature and voltage of both servos</property>",
                  "<property name=\"tooltip_text\">Both servos, now</property>"
                  "<property name=\"image\">refreshicon</property>"
                  "<style><class name=\"suggested-action\"/></style>"},
                 {"<object class=\"GtkWindow\" id=\"window1\">",
                  "<object class=\"GtkImage\" id=\"refreshicon\"><property name=\"icon_name\">"
                  "view-refresh-symbolic</property></object>"
                  "<object class=\"GtkWindow\" id=\"window1\">"}})},
        {"a label's words in bold, and an accessible relation",
         windowWith(child("<object class=\"GtkLabel\" id=\"heading\"><property name=\"label\">"
                          "Servo 1</property><attributes><attribute name=\"weight\" "
                          "value=\"bold\"/></attributes><accessibility><relation "
                          "type=\"label-for\" target=\"window1\"/></accessibility></object>"))},
        {"a frame and a paned around the contents",
         windowWith(child("<object class=\"GtkPaned\"><child><object class=\"GtkFrame\">"
                          "<child type=\"label\"><object class=\"GtkLabel\"/></child>"
                          "<child><placeholder/></child></object><packing><property "
                          "name=\"resize\">True</property></packing></child></object>"))},
        {"as deep as the bound", nested(layoutMaxDepth)},
        {"words in a text that name what is refused",
         windowWith(child("<object class=\"GtkLabel\" id=\"window10\"><property name=\"label\">"
                          "type-func=\"abort\" &lt;a href=\"x\"&gt;<![CDATA[<template/>]]>"
                          "</property></object>"))},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // Comparing with the empty string, rather than asking whether there is a fault, makes a
        // failure print the line and the reason of the refusal.
        EXPECT_EQ("", check(row.layout));
    }
}

// Resolves a class name the way GtkBuilder does when it loads a layout. Plain g_type_from_name
// would find just the types already registered in this process, and so would depend on what ran
// before. An unknown name gives G_TYPE_INVALID.
GType typeNamed(GtkBuilder* builder, const char* name) {
    return gtk_builder_get_type_from_name(builder, name);
}

// A property that takes what GtkBuilder makes from a string: a number, a
// word, a text, or an object of the layout by its id; never an image, a
// file, an icon or a type it would load or look up.
void expectHarmless(GParamSpec* spec) {
    // Judges a property by the type of its value, for ordinary and child properties alike. A
    // property that names a file in a plain string, such as GtkImage's "file", is a matter for the
    // refusal table instead.
    const GType type = spec->value_type;
    SCOPED_TRACE(spec->name);
    // g_type_is_a also matches subclasses and, for the interfaces GFile and GIcon, the types that
    // implement them. The GType entry is needed here because such a value is no object, so the
    // test below would pass over it.
    for (GType loads : {GDK_TYPE_PIXBUF, G_TYPE_FILE, G_TYPE_ICON, G_TYPE_GTYPE})
        EXPECT_FALSE(g_type_is_a(type, loads)) << g_type_name(type);
    // An object-valued property is given by the id of another object in the layout. Widgets and
    // adjustments are the two kinds let through, so a property of some other object type fails
    // even if it is not among those named above.
    if (G_TYPE_IS_OBJECT(type) || G_TYPE_IS_INTERFACE(type)) {
        EXPECT_TRUE(g_type_is_a(type, GTK_TYPE_WIDGET) || g_type_is_a(type, GTK_TYPE_ADJUSTMENT))
            << g_type_name(type);
    }
}

// Holds the lists against the GTK the test runs with: a misspelt name, or one this GTK does not
// have, fails here. The types are looked up and their classes loaded, but no widget is created.
TEST(LayoutCheckTest, TheListsNameRealClassesAndPropertiesThatLoadNothing) {
    GtkBuilder* builder = gtk_builder_new();
    for (const LayoutClass& klass : layoutClasses) {
        SCOPED_TRACE(klass.name);
        const GType type = typeNamed(builder, klass.name);
        // Has to stop the test, since an invalid type has no class to load in the steps below.
        ASSERT_NE(G_TYPE_INVALID, type) << "no such class";
        // A class without a parent on the list has nothing to compare. For the others the named
        // parent must be a real ancestor in GTK's own type tree, though not necessarily the direct
        // one.
        if (klass.parent) {
            EXPECT_TRUE(g_type_is_a(type, typeNamed(builder, klass.parent))) << klass.parent;
        }
        // A class installs its properties when it is first loaded, so the reference has to be
        // taken before they can be looked up. It is held until both lists have been gone through.
        gpointer ref = g_type_class_ref(type);
        for (const char* name : klass.properties) {
            // The lookup covers ancestors too, so a class may list a property it inherits.
            GParamSpec* spec = g_object_class_find_property(G_OBJECT_CLASS(ref), name);
            ASSERT_NE(nullptr, spec) << "no property " << name;
            // The lookup would accept "icon_name" for "icon-name", so this comparison is what
            // finds an entry written with underscores.
            EXPECT_STREQ(name, spec->name);  // in canonical form
            expectHarmless(spec);
        }
        for (const char* name : klass.childProperties) {
            // Child properties belong to the container and are kept apart from its own, hence the
            // separate lookup. A class that is not a container finds none, so its list has to be
            // empty.
            GParamSpec* spec = gtk_container_class_find_child_property(G_OBJECT_CLASS(ref), name);
            ASSERT_NE(nullptr, spec) << "no child property " << name;
            expectHarmless(spec);
        }
        g_type_class_unref(ref);
    }
    g_object_unref(builder);
}

// Ties three tables together: the widgets the panel needs, the handlers it connects, and the
// classes a layout may use. Without this a widget could be added to the panel whose class the
// check refuses, and no layout could then satisfy both.
TEST(LayoutCheckTest, ThePanelsWidgetsAndConnectionsAreOnTheLists) {
    GtkBuilder* builder = gtk_builder_new();
    // Filled from the widgets and read by the connections, so the widget loop has to run first.
    std::map<std::string, std::string> classOf;
    for (const PanelWidget& widget : panelWidgets()) {
        SCOPED_TRACE(widget.id);
        const LayoutClass* klass = layoutClass(widget.className);
        // Null here means that the class is not on the list at all; the test stops before the
        // pointer is used.
        ASSERT_NE(nullptr, klass);
        // A class that is listed but not named cannot be written as an ordinary object; AtkObject,
        // for one, is refused there in the table above. A panel widget of such a class is
        // acceptable if some internal child has it, which the loop looks for by comparing the text
        // of the class names.
        if (!klass->named) {  // reached as an internal child, or never
            bool internal = false;
            for (const LayoutInternalChild& c : layoutInternalChildren)
                internal = internal || widget.className == std::string(c.className);
            EXPECT_TRUE(internal) << widget.className << " is no class a layout may use";
        }
        // emplace leaves an existing entry alone and gives it back. The same id may therefore
        // appear twice with the same class, while a second class for it fails and the first one
        // stays in the map.
        auto [known, fresh] = classOf.emplace(widget.id, widget.className);
        EXPECT_TRUE(fresh || known->second == widget.className) << "two classes for one id";
    }
    std::map<std::string, int> handlers;
    for (const PanelConnection& c : panelConnections()) {
        SCOPED_TRACE(c.handler);
        // The count is raised before it is compared, so a handler's first connection gives 1 and a
        // second gives 2 and fails. The check's refusal says that the panel connects a handler to
        // one signal of one widget "alone", which holds only while this does.
        EXPECT_EQ(1, ++handlers[c.handler]) << "a handler connects in one place";
        // Stops at an unknown widget. Otherwise the lookup by index below would add an empty class
        // name to the map, and there would be no type to load.
        ASSERT_TRUE(classOf.count(c.widget)) << c.widget << " is no panel widget";
        const GType type = typeNamed(builder, classOf[c.widget].c_str());
        // Signals are registered when the class is loaded, so the lookup needs this reference
        // first.
        gpointer ref = g_type_class_ref(type);
        // A signal id of 0 means that there is none by that name. Ancestors are searched as well,
        // so "button-press-event", which GtkWidget defines, is found for a GtkButton.
        EXPECT_NE(0u, g_signal_lookup(c.signal.c_str(), type)) << c.signal;
        g_type_class_unref(ref);
        // The entry is optional. One that is given must be a panel widget of class GtkEntry
        // itself: an unknown id yields an empty class name here and fails, and so does a subclass
        // such as GtkSpinButton.
        if (c.entry) {
            EXPECT_EQ("GtkEntry", classOf[c.entry]);
        }
    }
    g_object_unref(builder);
}

}  // namespace
