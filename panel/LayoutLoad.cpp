// Where the window's layout comes from, and the check it passes before
// GtkBuilder reads it.
#include "LayoutLoad.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>

#include "LayoutCheck.h"

namespace {

const char layoutFile[] = "layout_lumo.glade";
// The directory install() puts the layout in, given by the build.
const char installedLayout[] = SERVO_PANEL_DATADIR "/layout_lumo.glade";
const char layoutResource[] = "/org/servopanel/layout_lumo.glade";

// The layout file to read, first found: the working directory's, so an edited
// copy is tried without installing it, then the installed one. nullptr when
// neither is there and the built-in copy is to be used.
const char* findLayoutFile() {
    for (const char* path : {layoutFile, installedLayout})
        if (g_file_test(path, G_FILE_TEST_EXISTS))
            return path;
    return nullptr;
}

// The layout's text, from the file or the built-in copy; nullptr with
// error set when it cannot be read.
GBytes* readLayout(const char* source, bool builtIn, GError** error) {
    if (builtIn)
        return g_resources_lookup_data(source, G_RESOURCE_LOOKUP_FLAGS_NONE, error);
    gchar* text = nullptr;
    gsize length = 0;
    if (!g_file_get_contents(source, &text, &length, error))
        return nullptr;
    return g_bytes_new_take(text, length);
}

// Where GtkBuilder says it failed in text it was given, it names that text
// "<input>" or "."; name the layout instead, as it would for the file.
std::string builderMessage(const char* message, const char* source) {
    for (const char* given : {"<input>:", ".:"})
        if (g_str_has_prefix(message, given))
            return std::string(source) + ":" + (message + strlen(given));
    return message;
}

}  // namespace

const char* loadLayout(GtkBuilder* builder) {
    GError* error = nullptr;
    const char* source = findLayoutFile();
    const bool builtIn = !source;
    if (builtIn) {
        fprintf(stderr,
                "servo-panel: using the built-in layout (no %s in the working directory or in %s)\n",
                layoutFile, SERVO_PANEL_DATADIR);
        source = layoutResource;
    }
    GBytes* bytes = readLayout(source, builtIn, &error);
    gsize length = 0;
    const char* text = bytes ? static_cast<const char*>(g_bytes_get_data(bytes, &length)) : "";
    if (bytes) {
        const LayoutFault fault = layoutFault(text, length);
        if (!fault.empty()) {
            fprintf(stderr, "servo-panel: %s:%d: %s\n", source, fault.line, fault.what.c_str());
            g_bytes_unref(bytes);
            return nullptr;
        }
        gtk_builder_add_from_string(builder, text, length, &error);
        g_bytes_unref(bytes);
    }
    if (error) {
        // GTK's messages may run over several lines; keep the report on one.
        g_strdelimit(error->message, "\n", ' ');
        fprintf(stderr, "servo-panel: %s: %s\n", source,
                builderMessage(error->message, source).c_str());
        g_error_free(error);
        return nullptr;
    }
    return source;
}
