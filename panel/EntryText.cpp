/*
 * Moves whole numbers between the panel's entries and its actions. Typed text passes through
 * typedNumberRefusal and is either returned or reported as refused; numbers to show all pass
 * through setNumber, which fills the entry and has markWritten switch its style and tooltip. The
 * tooltip and unit label that the panel overwrites are first saved as data on the GTK object
 * concerned, so each can be given back later and is freed with it.
 */
#include "EntryText.h"

#include <cstdio>
#include <cstring>

#include "ControlTable.h"
#include "ServosText.h"

namespace {

// The entry's label as the window shows it, in its servo's column.
std::string entryLabel(GtkEntry* entry, int servo) {
    std::string label;
    // The list is the caller's to free but the labels in it are not, so only the links are freed.
    // The first label with any text wins; without one the entry's builder id stands in, and
    // failing that "Entry", which gives "Entry of servo 2".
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

std::optional<int> numberIn(GtkEntry* entry, int servo, int address, LineObservers& told) {
    int value = 0;
    // address must be one where a register starts, as the lookup's result is dereferenced straight
    // away. value counts only when the refusal comes back empty.
    const std::string refusal = typedNumberRefusal(
        entryLabel(entry, servo), *ax::registerStartingAt(address), gtk_entry_get_text(entry), &value);
    if (!refusal.empty()) {
        told.report(Trouble::ENTRY, servo, "servo-panel: %s", refusal.c_str());
        return std::nullopt;
    }
    return value;
}

namespace {

const char writtenClass[] = "written";
const char tooltipKey[] = "servo-panel-tooltip";

// Written, not read: set apart by the style class, and said in the tooltip,
// which a screen reader reads as the entry's description.
void markWritten(GtkEntry* entry, bool written) {
    GtkWidget* widget = GTK_WIDGET(entry);
    GtkStyleContext* style = gtk_widget_get_style_context(widget);
    // An entry already in the wanted state keeps its tooltip as it is, so a run of readings costs
    // nothing here.
    if (written == static_cast<bool>(gtk_style_context_has_class(style, writtenClass)))
        return;
    GObject* object = G_OBJECT(entry);
    // First reached on the change to written, while the tooltip is still the entry's own; saved
    // any later it would include the panel's sentence, which would then be added twice. No tooltip
    // is saved as "", so the key still counts as set.
    if (!g_object_get_data(object, tooltipKey)) {
        gchar* tooltip = gtk_widget_get_tooltip_text(widget);
        g_object_set_data_full(object, tooltipKey, tooltip ? tooltip : g_strdup(""), g_free);
    }
    const std::string tooltip = static_cast<const char*>(g_object_get_data(object, tooltipKey));
    if (written) {
        gtk_style_context_add_class(style, writtenClass);
        gtk_widget_set_tooltip_text(
            widget, (tooltip + (tooltip.empty() ? "" : "\n\n") +
                     "Written by the panel, not read from the servo: Refresh settings reads it.")
                        .c_str());
    } else {
        gtk_style_context_remove_class(style, writtenClass);
        gtk_widget_set_tooltip_text(widget, tooltip.empty() ? nullptr : tooltip.c_str());
    }
}

void setNumber(GtkBuilder* builder, const char* entryId, int value, bool written) {
    // Room for any int: "-2147483648" takes 11 characters and the closing null.
    char text[30];
    snprintf(text, sizeof text, "%d", value);
    GtkEntry* entry = GTK_ENTRY(gtk_builder_get_object(builder, entryId));
    gtk_entry_set_text(entry, text);
    markWritten(entry, written);
}

}  // namespace

void showNumber(GtkBuilder* builder, const char* entryId, int value) {
    setNumber(builder, entryId, value, false);
}

void showWrittenNumber(GtkBuilder* builder, const char* entryId, int value) {
    setNumber(builder, entryId, value, true);
}

void showMeaning(GtkBuilder* builder, const char* entryId, const std::string& meaning) {
    GObject* object = gtk_builder_get_object(builder, (std::string("unit_") + entryId).c_str());
    if (!GTK_IS_LABEL(object))
        return;
    GtkLabel* label = GTK_LABEL(object);
    const char unitKey[] = "servo-panel-unit";
    // Only the first call saves the unit, before a meaning has replaced it. A later save would
    // take the last meaning for the unit.
    if (!g_object_get_data(object, unitKey))
        g_object_set_data_full(object, unitKey, g_strdup(gtk_label_get_text(label)), g_free);
    const char* unit = static_cast<const char*>(g_object_get_data(object, unitKey));
    const char* text = meaning.empty() ? unit : meaning.c_str();
    // The same text again would still be laid out and drawn again, and the
    // window with it, after every reading of the live view.
    if (strcmp(text, gtk_label_get_text(label)) != 0)
        gtk_label_set_text(label, text);
}
