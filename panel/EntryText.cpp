#include "EntryText.h"

#include <cstdio>
#include <cstring>

#include "ControlTable.h"
#include "Report.h"
#include "ServosText.h"

namespace {

// The entry's label as the window shows it, in its servo's column.
std::string entryLabel(GtkEntry* entry, int servo) {
    std::string label;
    GList* labels = gtk_widget_list_mnemonic_labels(GTK_WIDGET(entry));
    for (GList* l = labels; l && label.empty(); l = l->next)
        if (GTK_IS_LABEL(l->data))
            label = gtk_label_get_text(GTK_LABEL(l->data));
    g_list_free(labels);
    if (label.empty()) {
        const char* id = gtk_buildable_get_name(GTK_BUILDABLE(entry));
        label = id ? id : "Entry";
    }
    return label + " of servo " + std::to_string(servo);
}

}  // namespace

std::optional<int> numberIn(GtkEntry* entry, int servo, int address) {
    int value = 0;
    const std::string refusal = typedNumberRefusal(
        entryLabel(entry, servo), *ax::registerStartingAt(address), gtk_entry_get_text(entry), &value);
    if (!refusal.empty()) {
        report(Trouble::ENTRY, servo, "servo-panel: %s", refusal.c_str());
        return std::nullopt;
    }
    return value;
}

void showNumber(GtkBuilder* builder, const char* entryId, int value) {
    char text[30];
    snprintf(text, sizeof text, "%d", value);
    gtk_entry_set_text(GTK_ENTRY(gtk_builder_get_object(builder, entryId)), text);
}

void showMeaning(GtkBuilder* builder, const char* entryId, const std::string& meaning) {
    GObject* object = gtk_builder_get_object(builder, (std::string("unit_") + entryId).c_str());
    if (!GTK_IS_LABEL(object))
        return;
    GtkLabel* label = GTK_LABEL(object);
    const char unitKey[] = "servo-panel-unit";
    if (!g_object_get_data(object, unitKey))
        g_object_set_data_full(object, unitKey, g_strdup(gtk_label_get_text(label)), g_free);
    const char* unit = static_cast<const char*>(g_object_get_data(object, unitKey));
    const char* text = meaning.empty() ? unit : meaning.c_str();
    // The same text again would still be laid out and drawn again, and the
    // window with it, after every reading of the live view.
    if (strcmp(text, gtk_label_get_text(label)) != 0)
        gtk_label_set_text(label, text);
}
