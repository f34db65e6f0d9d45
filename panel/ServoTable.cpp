// The control table of the servo picked, its editor, and its factory reset.
// The rows hold each register's place in the table; the values are kept
// here, and a cell data function words them, so that a meaning follows
// the registers it depends on (the model, the angle limits).
#include "ServoTable.h"

#include <algorithm>

#include "Models.h"
#include "Panel.h"
#include "PanelText.h"
#include "ServosWindow.h"
#include "TreeColumns.h"

namespace {

// The list store holds only what stays fixed for a register, and this order must match the types
// given to gtk_list_store_new in build(). ROW is the register's index into ax::registers, values_
// and unshown_.
enum Column { ROW, ADDRESS, NAME, AREA, ACCESS, COLUMNS };
// What a cell drawn by the data function shows.
enum Shown { VALUE, MEANING };

// Before a register's first read its row shows no value at all.
const int notRead = -2;

// Both drawn columns share renderCell(); what is stored on a renderer under this key tells it
// which of the two it is filling.
const char shownKey[] = "servo-panel-shown";

// How often a read's values are shown while it runs.
const guint showEveryMs = 250;

// address must be one where a register starts: the subtraction gives a row only for a pointer into
// ax::registers.
size_t rowOf(int address) {
    return static_cast<size_t>(ax::registerStartingAt(address) - ax::registers);
}

}  // namespace

ServoTable::ServoTable(Panel& panel, ServosWindow& window)
    : panel_(panel),
      window_(window),
      read_(panel.line, *this),
      values_(ax::registerCount, notRead),
      unshown_(ax::registerCount, false) {}

// A pending timer holds a bare pointer to this table, so it must go before the table does. The
// reference to rows_ dropped here is the one gtk_list_store_new gave; the view holds its own.
ServoTable::~ServoTable() {
    if (showing_)
        g_source_remove(showing_);
    if (rows_)
        g_object_unref(rows_);
}

void ServoTable::build(GtkTreeView* view) {
    rows_ = gtk_list_store_new(COLUMNS, G_TYPE_UINT, G_TYPE_INT, G_TYPE_STRING, G_TYPE_STRING,
                               G_TYPE_STRING);
    // Rows go in by table order and the store is never sorted, so the path index setValue() builds
    // is also the register's index.
    for (size_t row = 0; row < ax::registerCount; ++row) {
        const ax::Register& reg = ax::registers[row];
        GtkTreeIter iter;
        gtk_list_store_append(rows_, &iter);
        gtk_list_store_set(rows_, &iter, ROW, static_cast<guint>(row), ADDRESS, reg.address, NAME,
                           reg.name, AREA, areaName(reg.area), ACCESS, accessName(reg.access), -1);
    }
    gtk_tree_view_set_model(view, GTK_TREE_MODEL(rows_));
    appendFixedColumn(view, "Address", textCell(true), ADDRESS, "00");
    appendFixedColumn(view, "Name", textCell(false), NAME, "CCW Compliance Margin");
    appendFixedColumn(view, "Area", textCell(false), AREA, "EEPROM");
    appendFixedColumn(view, "Access", textCell(false), ACCESS, "RW");
    for (Shown shown : {VALUE, MEANING}) {
        GtkCellRenderer* cell = textCell(shown == VALUE);
        g_object_set_data(G_OBJECT(cell), shownKey, GINT_TO_POINTER(shown));
        appendFixedColumn(view, shown == VALUE ? "Value" : "Meaning", cell, -1,
                  shown == VALUE ? "65535" : "a registered write waits for ACTION");
        // Positions 4 and 5 count the four columns appended above; a column put in before these
        // two would shift them.
        GtkTreeViewColumn* column = gtk_tree_view_get_column(view, shown == VALUE ? 4 : 5);
        gtk_tree_view_column_set_cell_data_func(column, cell, renderCell, this, nullptr);
    }
    gtk_tree_view_set_fixed_height_mode(view, TRUE);
    showHeading();
    showEditor();
}

// GTK calls this to fill a cell, so the text is made afresh from values_ and context() and never
// stored. A register not yet read leaves both cells blank; one whose read failed shows -1 with an
// empty meaning.
void ServoTable::renderCell(GtkTreeViewColumn*, GtkCellRenderer* cell, GtkTreeModel* model,
                            GtkTreeIter* iter, gpointer self) {
    const ServoTable& table = *static_cast<ServoTable*>(self);
    guint row = 0;
    gtk_tree_model_get(model, iter, ROW, &row, -1);
    const int value = table.values_[row];
    const bool meaning = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(cell), shownKey)) == MEANING;
    std::string text;
    if (value != notRead)
        text = meaning ? registerMeaning(ax::registers[row], value, table.context())
                       : std::to_string(value);
    g_object_set(cell, "text", text.c_str(), nullptr);
}

// Negative means no value: -1 after a failed read, notRead before the first one. Callers must
// check before using it as a number.
int ServoTable::valueAt(int address) const { return values_[rowOf(address)]; }

// The model as the servo says it, else as the scan read it.
RegisterContext ServoTable::context() const {
    RegisterContext context;
    // A failed read and a missing one are both below 0, so either falls back to what the scan
    // read.
    const int model = valueAt(ax::MODEL_NUMBER) >= 0 ? valueAt(ax::MODEL_NUMBER) : model_;
    if (model >= 0)
        context.model = model;
    // An unread limit is negative, not 0, so a table still being read does not pass for wheel
    // mode.
    context.wheelMode = valueAt(ax::CW_ANGLE_LIMIT) == 0 && valueAt(ax::CCW_ANGLE_LIMIT) == 0;
    return context;
}

// A register others' meanings depend on redraws every row.
void ServoTable::setValue(size_t row, int value) {
    values_[row] = value;
    const int address = ax::registers[row].address;
    // forget() relies on the notRead case: it blanks all the values itself, then makes a single
    // call for row 0 to have the whole table redrawn.
    const bool all = address == ax::MODEL_NUMBER || address == ax::CW_ANGLE_LIMIT ||
                     address == ax::CCW_ANGLE_LIMIT || value == notRead;
    GtkTreeModel* model = GTK_TREE_MODEL(rows_);
    for (size_t r = all ? 0 : row; r < (all ? ax::registerCount : row + 1); ++r) {
        // Nothing in the store changes here; the signal makes the view run renderCell() again for
        // the row.
        GtkTreePath* path = gtk_tree_path_new_from_indices(static_cast<int>(r), -1);
        GtkTreeIter iter;
        if (gtk_tree_model_get_iter(model, &iter, path))
            gtk_tree_model_row_changed(model, path, &iter);
        gtk_tree_path_free(path);
    }
    if (address == ax::MODEL_NUMBER)
        showHeading();
}

void ServoTable::showHeading() {
    std::string heading = "Control table";
    const RegisterContext known = context();
    // When neither source knows the model, context() leaves its default in place, which must not
    // be named in the heading.
    const bool modelKnown = id_ >= 0 && (valueAt(ax::MODEL_NUMBER) >= 0 || model_ >= 0);
    if (id_ >= 0)
        heading += " of " + servoName(id_);
    if (modelKnown)
        heading += " (" + ax::modelName(known.model) + ")";
    gtk_label_set_text(GTK_LABEL(window_.widget("tableheading")), heading.c_str());
    const std::string note = modelKnown ? familyNote(known.model) : "";
    GtkWidget* noteLabel = window_.widget("familynote");
    gtk_label_set_text(GTK_LABEL(noteLabel), note.c_str());
    gtk_widget_set_visible(noteLabel, !note.empty());
}

void ServoTable::setSensitive(const char* id, bool sensitive) {
    gtk_widget_set_sensitive(window_.widget(id), sensitive);
}

// Without a servo there is no picked row, even if the view still has one selected, so the editor
// stays closed to writes.
int ServoTable::pickedRow() const {
    GtkTreeSelection* selection =
        gtk_tree_view_get_selection(GTK_TREE_VIEW(window_.widget("controltable")));
    GtkTreeModel* model = nullptr;
    GtkTreeIter iter;
    guint row = 0;
    if (id_ < 0 || !gtk_tree_selection_get_selected(selection, &model, &iter))
        return -1;
    gtk_tree_model_get(model, &iter, ROW, &row, -1);
    return static_cast<int>(row);
}

// The register picked, its value to edit and its range; a read-only one
// cannot be written.
void ServoTable::showEditor() {
    const bool picked = pickedRow() >= 0;
    // Row 0 merely gives reg something valid to refer to when nothing is picked; picked guards
    // what is shown of it.
    const size_t row = picked ? static_cast<size_t>(pickedRow()) : 0;
    const ax::Register& reg = ax::registers[row];
    const bool writable = picked && reg.access == ax::Access::RW;
    gtk_label_set_text(GTK_LABEL(window_.widget("registername")), picked ? reg.name : "Value");
    const std::string range = !picked ? "" : writable ? rangeText(reg) : "read-only";
    gtk_label_set_text(GTK_LABEL(window_.widget("registerrange")), range.c_str());
    // A value that is missing or failed to read leaves the entry empty, so that -1 is not offered
    // for editing.
    const std::string value = picked && values_[row] >= 0 ? std::to_string(values_[row]) : "";
    gtk_entry_set_text(GTK_ENTRY(window_.widget("registervalue")), value.c_str());
    setSensitive("registervalue", writable);
    setSensitive("registerwrite", writable);
    setSensitive("tablerefresh", id_ >= 0);
    setSensitive("resetbutton", id_ >= 0);
}

// Every row blank; the table is redrawn only where it showed something,
// as a redraw costs more than a few exchanges.
void ServoTable::forget() {
    const bool shown = std::any_of(values_.begin(), values_.end(), [](int v) { return v != notRead; });
    std::fill(values_.begin(), values_.end(), notRead);
    std::fill(unshown_.begin(), unshown_.end(), false);
    if (shown && rows_)
        setValue(0, notRead);
}

// The old read stops before the id changes. The values must be forgotten before the heading is
// worded, since context() prefers the model number in the table to model_ and would name the
// previous servo's model.
void ServoTable::show(int id, int model) {
    cancel();
    id_ = id;
    model_ = model;
    forget();
    showHeading();
    showEditor();
    refresh();
}

void ServoTable::clear() {
    cancel();
    id_ = -1;
    model_ = -1;
    forget();
    if (!rows_)
        return;
    // id_ is already -1 here, so a selection handler run by this call finds no picked row.
    gtk_tree_selection_unselect_all(
        gtk_tree_view_get_selection(GTK_TREE_VIEW(window_.widget("controltable"))));
    showHeading();
    showEditor();
}

// The old values stay on show until their registers are read again. The earlier read is cancelled
// before readLog_ is replaced and the words it writes to are cleared.
void ServoTable::refresh() {
    if (id_ < 0 || panel_.closing())
        return;
    read_.cancel();
    readWords_.clear();
    unread_.clear();
    readLog_ = std::make_unique<ActionFeedback>(panel_.feedback, &readWords_, window_.statusLine());
    read_.start(id_);
}

void ServoTable::cancel() { read_.cancel(); }

// After a write of the id register the servo answers under a new id; the table takes it over and
// keeps its values, as it is still the same servo.
void ServoTable::written(size_t row, int value, int id) {
    if (id != id_) {
        id_ = id;
        showHeading();
    }
    setValue(row, value);
    showEditor();
}

// Valid from refresh() until ended() takes the log away; the step callbacks depend on the same
// span.
RequestLog& ServoTable::log() { return *readLog_; }

void ServoTable::stepStarts() { readLog_->listen(); }

void ServoTable::stepEnds() { readLog_->unlisten(); }

void ServoTable::registerRead(size_t row, int value) {
    // Stored at once, so valueAt() and context() are up to date even while the redraw still waits
    // for the timer.
    values_[row] = value;
    if (value < 0)
        unread_.push_back(ax::registers[row].name);
    showLater(row);
}

// The first row read starts the timer and later ones join it: rows read at 0, 100 and 200 ms are
// all shown at 250 ms.
void ServoTable::showLater(size_t row) {
    unshown_[row] = true;
    if (!showing_)
        showing_ = g_timeout_add(showEveryMs, onShow, this);
}

gboolean ServoTable::onShow(gpointer self) {
    static_cast<ServoTable*>(self)->showRead();
    return G_SOURCE_REMOVE;
}

void ServoTable::showRead() {
    // Reached from the timer and from ended(). The id is cleared before the rows are redrawn, so a
    // later read can start a new timer.
    if (showing_)
        g_source_remove(showing_);
    showing_ = 0;
    bool editor = false;
    for (size_t row = 0; row < ax::registerCount; ++row) {
        if (!unshown_[row])
            continue;
        unshown_[row] = false;
        setValue(row, values_[row]);
        // showEditor() overwrites the entry, so it runs only if the picked row was among those
        // read; a number being typed survives the showing of other rows.
        editor = editor || pickedRow() == static_cast<int>(row);
    }
    if (editor)
        showEditor();
}

void ServoTable::ended(LineJob::Outcome outcome) {
    // The last values are shown now rather than when the timer fires, which also leaves no timer
    // pending after the read.
    showRead();
    // Taken out of the member so that readLog_ is empty once the read is over. The log is
    // destroyed before closeIfLineLost(), as it was made with the panel's feedback.
    std::unique_ptr<ActionFeedback> log = std::move(readLog_);
    if (outcome == LineJob::Outcome::CANCELLED) {
        log->giveUp();
        return;
    }
    log->succeeded("Control table of " + servoName(read_.id()) + " read.");
    log->afterProblems(unreadRegistersText(unread_));
    log.reset();
    panel_.closeIfLineLost();
}

void ServoTable::rowPicked() { showEditor(); }
