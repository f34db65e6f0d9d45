/*
 * Makes text cells and appends columns whose starting width is measured once, from the title and a
 * sample text, not from the rows.
 */
#include "TreeColumns.h"

#include <algorithm>

namespace {

int textWidth(GtkWidget* widget, const char* text) {
    PangoLayout* layout = gtk_widget_create_pango_layout(widget, text);
    int width = 0;
    pango_layout_get_pixel_size(layout, &width, nullptr);
    g_object_unref(layout);
    return width;
}

// Room for the cell's padding and the header's sort arrow.
const int columnMargin = 24;

}  // namespace

GtkCellRenderer* textCell(bool number) {
    GtkCellRenderer* cell = gtk_cell_renderer_text_new();
    // Goes through varargs, so 1.0 must stay a floating literal: an int 1 would be misread.
    if (number)
        g_object_set(cell, "xalign", 1.0, nullptr);
    return cell;
}

void appendFixedColumn(GtkTreeView* view, const char* title, GtkCellRenderer* cell, int column,
                       const char* widest) {
    GtkTreeViewColumn* shown = column >= 0 ? gtk_tree_view_column_new_with_attributes(
                                                 title, cell, "text", column, nullptr)
                                           : gtk_tree_view_column_new();
    // The plain constructor sets neither title nor cell.
    if (column < 0) {
        gtk_tree_view_column_set_title(shown, title);
        gtk_tree_view_column_pack_start(shown, cell, TRUE);
    }
    // The title counts too: "Firmware" needs more room than its sample "255".
    const int width = std::max(textWidth(GTK_WIDGET(view), title), textWidth(GTK_WIDGET(view), widest));
    // Fixed-height mode, which ServosWindow::build turns on, requires this sizing of every column.
    gtk_tree_view_column_set_sizing(shown, GTK_TREE_VIEW_COLUMN_FIXED);
    gtk_tree_view_column_set_fixed_width(shown, width + columnMargin);
    gtk_tree_view_column_set_resizable(shown, TRUE);
    gtk_tree_view_append_column(view, shown);
}
