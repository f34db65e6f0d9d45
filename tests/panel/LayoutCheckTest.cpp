// The layout's check before GtkBuilder reads it: what it refuses, in the
// line the panel prints, and what it lets through; and that the classes it
// allows name nothing GtkBuilder would resolve into code.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <fstream>
#include <sstream>
#include <string>

#include "LayoutCheck.h"

namespace {

// A layout with window1 holding body, which starts on line 3.
std::string windowWith(const std::string& body) {
    return "<interface>\n  <object class=\"GtkWindow\" id=\"window1\">\n" + body +
           "  </object>\n</interface>\n";
}

// Objects nested depth elements deep, the interface included, on one line.
std::string nested(int depth) {
    std::string text = "<interface>";
    for (int i = 1; i < depth; ++i)
        text += "<object class=\"GtkBox\">";
    for (int i = 1; i < depth; ++i)
        text += "</object>";
    return text + "</interface>";
}

std::string check(const std::string& text) { return layoutFault(text.data(), text.size()); }

const char typeFuncRefusal[] = ": a layout may not name a function to run while it loads";

TEST(LayoutCheckTest, RefusesWhatWouldRunCodeOrCrashWithALineNamingTheElement) {
    const struct {
        const char* what;
        std::string layout;
        std::string line;
    } rows[] = {
        {"a type function that sends a move",
         windowWith("    <child><object class=\"GtkButton\" id=\"button9\" "
                    "type-func=\"on_button9_clicked\"/></child>\n"),
         std::string("button9: type-func=\"on_button9_clicked\"") + typeFuncRefusal},
        {"a type function without a class or an id",
         windowWith("    <child><object type-func=\"abort\"/></child>\n"),
         std::string("<object> at line 3: type-func=\"abort\"") + typeFuncRefusal},
        {"type-func on an element GtkBuilder does not read it on",
         windowWith("    <child type-func=\"abort\"/>\n"),
         std::string("<child> at line 3: type-func=\"abort\"") + typeFuncRefusal},
        {"a newline in the value stays out of the line",
         windowWith("    <child><object class=\"GtkLabel\" id=\"l\" type-func=\"a&#10;b\"/></child>\n"),
         std::string("l: type-func=\"a b\"") + typeFuncRefusal},
        {"a file chooser, which loads paths",
         windowWith("    <child><object class=\"GtkFileChooserButton\" id=\"chooser\"/></child>\n"),
         "chooser: GtkFileChooserButton is not a class a panel layout may use"},
        {"another program's window embedded, without an id",
         windowWith("    <child><object class=\"GtkSocket\"/></child>\n"),
         "<object> at line 3: GtkSocket is not a class a panel layout may use"},
        {"a class GtkBuilder would look up a type function for",
         windowWith("    <child><object class=\"GtkMainQuit\" id=\"q\"/></child>\n"),
         "q: GtkMainQuit is not a class a panel layout may use"},
        {"a store, whose columns name types GtkBuilder looks up",
         windowWith("    <child><object class=\"GtkListStore\" id=\"store\"><columns>"
                    "<column type=\"GtkMainQuit\"/></columns></object></child>\n"),
         "store: GtkListStore is not a class a panel layout may use"},
        {"a tree store", windowWith("    <child><object class=\"GtkTreeStore\"/></child>\n"),
         "<object> at line 3: GtkTreeStore is not a class a panel layout may use"},
        {"a template's parent", "<interface>\n<template class=\"GtkBox\" parent=\"GtkPlug\"/>\n</interface>",
         "<template> at line 2: GtkPlug is not a class a panel layout may use"},
        {"window1 a label", "<interface><object class=\"GtkLabel\" id=\"window1\"/></interface>",
         "window1: a GtkLabel, and the panel shows it as its window, a GtkWindow"},
        {"window1 a class not on the list",
         "<interface><object class=\"GtkApplicationWindow\" id=\"window1\"/></interface>",
         "window1: GtkApplicationWindow is not a class a panel layout may use"},
        {"one element deeper than the bound", nested(layoutMaxDepth + 1),
         "<object> at line 1: nested deeper than 256 elements"},
        {"a fault before a later markup error",
         "<interface><object class=\"GtkSocket\" id=\"s\"/></oops>",
         "s: GtkSocket is not a class a panel layout may use"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(row.line, check(row.layout));
    }
}

TEST(LayoutCheckTest, PassesTheMarkupsOwnErrorOnInOneLine) {
    const std::string fault =
        check("<interface>\n<object class=\"GtkWindow\" id=\"window1\">\n</interface>\n");
    EXPECT_EQ("Error on line 3 char 13: Element \xe2\x80\x9cinterface\xe2\x80\x9d was closed, but "
              "the currently open element is \xe2\x80\x9cobject\xe2\x80\x9d",
              fault);
}

TEST(LayoutCheckTest, LetsThroughWhatGtkBuilderMayRead) {
    std::ifstream in(SERVO_PANEL_LAYOUT);
    std::stringstream shipped;
    shipped << in.rdbuf();
    ASSERT_FALSE(shipped.str().empty());
    const struct {
        const char* what;
        std::string layout;
    } rows[] = {
        {"the panel's own layout", shipped.str()},
        {"as deep as the bound", nested(layoutMaxDepth)},
        // GtkBuilder takes the objects it completes.
        {"cut short", "<interface><object class=\"GtkWindow\" id=\"window1\"><child>"},
        {"words in a text, a style class, an id like window1",
         windowWith("    <child><object class=\"GtkLabel\" id=\"window10\">\n"
                    "      <property name=\"label\">type-func=\"abort\" class=\"GtkSocket\"</property>\n"
                    "      <style><class name=\"GtkSocket\"/></style>\n"
                    "    </object></child>\n")},
        {"an empty file, which GtkBuilder loads as no objects", ""},
        {"a table and its selection",
         windowWith("    <child><object class=\"GtkTreeView\" id=\"t\">\n"
                    "      <child internal-child=\"selection\">"
                    "<object class=\"GtkTreeSelection\"/></child>\n"
                    "    </object></child>\n")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ("", check(row.layout));
    }
}

// GtkBuilder resolves a GType-valued property from a name as it does a
// class, by a type function it looks up among the process's symbols; and
// the widgets that load paths or reach other programs stay off the list.
TEST(LayoutCheckTest, TheAllowedClassesAreRealAndNameNoFurtherTypes) {
    GtkBuilder* builder = gtk_builder_new();
    const GType shunned[] = {GTK_TYPE_FILE_CHOOSER, GTK_TYPE_APP_CHOOSER, GTK_TYPE_RECENT_CHOOSER,
                             GTK_TYPE_LINK_BUTTON, GTK_TYPE_TREE_MODEL, GTK_TYPE_DIALOG};
    int count = 0;
    for (const char* const* name = layoutClasses; *name; ++name, ++count) {
        SCOPED_TRACE(*name);
        const GType type = gtk_builder_get_type_from_name(builder, *name);
        ASSERT_NE(G_TYPE_INVALID, type) << "no such class";
        for (GType bad : shunned)
            EXPECT_FALSE(g_type_is_a(type, bad)) << g_type_name(bad);
        GObjectClass* klass = G_OBJECT_CLASS(g_type_class_ref(type));
        guint n = 0;
        GParamSpec** specs = g_object_class_list_properties(klass, &n);
        for (guint i = 0; i < n; ++i)
            EXPECT_NE(G_TYPE_GTYPE, specs[i]->value_type) << specs[i]->name;
        g_free(specs);
        if (g_type_is_a(type, GTK_TYPE_CONTAINER)) {
            specs = gtk_container_class_list_child_properties(klass, &n);
            for (guint i = 0; i < n; ++i)
                EXPECT_NE(G_TYPE_GTYPE, specs[i]->value_type) << "child property " << specs[i]->name;
            g_free(specs);
        }
        g_type_class_unref(klass);
    }
    EXPECT_GT(count, 20);
    g_object_unref(builder);
}

}  // namespace
