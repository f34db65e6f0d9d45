// Columns of the Servos window's lists: text cells, and columns of a fixed
// width, as wide as the widest text they show. With rows of one height
// (gtk_tree_view_set_fixed_height_mode) a row that comes or changes is then
// drawn without the whole list being measured again.
#pragma once

#include <gtk/gtk.h>

// A text cell; numbers are set flush right.
GtkCellRenderer* textCell(bool number);

// Appends a column titled TITLE with CELL, showing the model's COLUMN as
// text, or, for a COLUMN below 0, left to a cell data function. WIDEST is
// the widest text it is to show.
void appendFixedColumn(GtkTreeView* view, const char* title, GtkCellRenderer* cell, int column,
                       const char* widest);
