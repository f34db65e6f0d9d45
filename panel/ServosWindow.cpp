// The Servos window: its scan, a job on the line that the window follows
// step by step (progress, rows as servos answer, its last words), and the
// list of servos that the table's writes and resets keep up to date.
#include "ServosWindow.h"

#include <algorithm>

#include "Models.h"
#include "NextSteps.h"
#include "Panel.h"
#include "TreeColumns.h"

namespace {

enum Column { ID, MODEL_NAME, MODEL, FIRMWARE, ALARMS, COLUMNS };

// How often the scan's progress is shown while it runs.
const guint progressEveryMs = 100;

std::string progressText(int id) {
    return "id " + std::to_string(id) + " of " + std::to_string(ServoScan::idCount);
}

}  // namespace

ServosWindow::ServosWindow(Panel& panel)
    : table(panel, *this), writes(panel, *this, table), panel_(panel), scan_(panel.line, *this) {}

ServosWindow::~ServosWindow() {
    if (progress_)
        g_source_remove(progress_);
    if (servos_)
        g_object_unref(servos_);
}

GtkWidget* ServosWindow::widget(const char* id) const {
    return GTK_WIDGET(gtk_builder_get_object(panel_.builderG, id));
}

// The columns, from the same words the rows are made of; the rows sorted by id.
void ServosWindow::build() {
    if (servos_)
        return;
    servos_ = gtk_list_store_new(COLUMNS, G_TYPE_INT, G_TYPE_STRING, G_TYPE_INT, G_TYPE_INT,
                                 G_TYPE_STRING);
    gtk_tree_sortable_set_sort_column_id(GTK_TREE_SORTABLE(servos_), ID, GTK_SORT_ASCENDING);
    GtkTreeView* view = GTK_TREE_VIEW(widget("servolist"));
    gtk_tree_view_set_model(view, GTK_TREE_MODEL(servos_));
    appendFixedColumn(view, "Id", textCell(true), ID, "253");
    appendFixedColumn(view, "Model", textCell(false), MODEL_NAME, "AX-12/AX-12A");
    appendFixedColumn(view, "Model number", textCell(true), MODEL, "65535");
    appendFixedColumn(view, "Firmware", textCell(true), FIRMWARE, "255");
    appendFixedColumn(view, "Alarms", textCell(false), ALARMS, "Overload, Overheating, Input voltage");
    gtk_tree_view_set_fixed_height_mode(view, TRUE);
    table.build(GTK_TREE_VIEW(widget("controltable")));
}

void ServosWindow::open() {
    build();
    gtk_window_present(GTK_WINDOW(widget("servoswindow")));
}

void ServosWindow::close() {
    stopScan();
    table.cancel();
    writes.cancel();
    gtk_widget_hide(widget("servoswindow"));
}

void ServosWindow::scanPressed() {
    if (scan_.running()) {
        stopScan();
        return;
    }
    build();
    table.clear();
    gtk_list_store_clear(servos_);
    scanWords_.clear();
    scanLog_ = std::make_unique<ActionFeedback>(panel_.feedback, &scanWords_, statusLine());
    showScanning(true);
    panel_.feedback.say(statusLine(), "Scanning ids 0 to 253…", false);
    scan_.start();
}

void ServosWindow::stopScan() {
    if (scan_.running())
        scan_.cancel();
}

void ServosWindow::showScanning(bool scanning) {
    gtk_widget_set_sensitive(widget("scancancel"), scanning);
    if (!scanning)
        return;
    GtkProgressBar* progress = GTK_PROGRESS_BAR(widget("scanprogress"));
    gtk_progress_bar_set_fraction(progress, 0);
    gtk_progress_bar_set_text(progress, "Waiting for the line");
}

RequestLog& ServosWindow::log() { return *scanLog_; }

void ServosWindow::stepStarts() { scanLog_->listen(); }

void ServosWindow::stepEnds() { scanLog_->unlisten(); }

void ServosWindow::asking(int id) {
    asked_ = id;
    if (!progress_)
        progress_ = g_timeout_add(progressEveryMs, onProgress, this);
}

gboolean ServosWindow::onProgress(gpointer self) {
    ServosWindow& window = *static_cast<ServosWindow*>(self);
    window.progress_ = 0;
    window.showProgress();
    return G_SOURCE_REMOVE;
}

void ServosWindow::showProgress() {
    GtkProgressBar* progress = GTK_PROGRESS_BAR(widget("scanprogress"));
    gtk_progress_bar_set_fraction(progress, double(asked_ + 1) / ServoScan::idCount);
    gtk_progress_bar_set_text(progress, progressText(asked_).c_str());
}

void ServosWindow::found(const FoundServo& servo) { putRow(servo); }

// The scan says its own last words: the log heard it only to tell the
// gateway's silence from a servo's absence.
void ServosWindow::ended(LineJob::Outcome outcome) {
    std::unique_ptr<ActionFeedback> heard = std::move(scanLog_);
    heard->giveUp();
    heard.reset();
    if (progress_)
        g_source_remove(progress_);
    progress_ = 0;
    showScanning(false);
    panel_.closeIfLineLost();
    if (panel_.closing())
        return;
    if (outcome == LineJob::Outcome::DONE || outcome == LineJob::Outcome::CANCELLED)
        scanned_ = true;
    const ScanEnd end = scan_.end(outcome);
    const int id = std::max(ServoScan::firstId, scan_.id());
    GtkProgressBar* progress = GTK_PROGRESS_BAR(widget("scanprogress"));
    if (end == ScanEnd::COMPLETE) {
        gtk_progress_bar_set_fraction(progress, 1);
        gtk_progress_bar_set_text(progress, "Every id asked, 0 to 253");
    } else {
        gtk_progress_bar_set_text(progress, ("Stopped at " + progressText(id)).c_str());
    }
    const ScanGaps& gaps = scan_.gaps();
    const bool problem = (end != ScanEnd::COMPLETE && end != ScanEnd::CANCELLED) || !gaps.empty();
    const std::string words = scanEndText(end, id, scan_.found(), gaps);
    std::string checks = scanEndChecks(end, othersOnTheLine, gaps);
    // Words with gaps may not fit the line: the tooltip holds them whole.
    if (scanEndSaysGaps(end, gaps))
        checks = words + (checks.empty() ? "" : "\n\n" + checks);
    panel_.feedback.say(statusLine(), words, problem, checks);
}

bool ServosWindow::rowOf(int id, GtkTreeIter* iter) const {
    GtkTreeModel* model = GTK_TREE_MODEL(servos_);
    for (bool more = gtk_tree_model_get_iter_first(model, iter); more;
         more = gtk_tree_model_iter_next(model, iter)) {
        int rowId = -1;
        gtk_tree_model_get(model, iter, ID, &rowId, -1);
        if (rowId == id)
            return true;
    }
    return false;
}

void ServosWindow::putRow(const FoundServo& servo) {
    GtkTreeIter iter;
    if (!rowOf(servo.id, &iter))
        gtk_list_store_append(servos_, &iter);
    const std::string name = servo.model >= 0 ? ax::modelName(servo.model) : "";
    gtk_list_store_set(servos_, &iter, ID, servo.id, MODEL_NAME, name.c_str(), MODEL, servo.model,
                       FIRMWARE, servo.firmware, ALARMS, listedAlarms(servo.status).c_str(), -1);
}

// GTK moves the cursor off a row that goes, and the selection with it, to a
// neighbour: a servo nobody picked, whose table would be read and whose
// words would take the status line. The row's servo stays unpicked instead.
void ServosWindow::removeRow(GtkTreeIter* iter) {
    GtkTreeSelection* selection = gtk_tree_view_get_selection(GTK_TREE_VIEW(widget("servolist")));
    const bool picked = gtk_tree_selection_iter_is_selected(selection, iter);
    removing_ = true;
    gtk_list_store_remove(servos_, iter);
    if (picked)
        gtk_tree_selection_unselect_all(selection);
    removing_ = false;
    if (picked)
        table.clear();
}

bool ServosWindow::lists(int id) const {
    GtkTreeIter iter;
    return rowOf(id, &iter);
}

std::vector<int> ServosWindow::servoIds() const {
    if (!scanned_)
        return {1, 2};
    std::vector<int> ids;
    GtkTreeModel* model = GTK_TREE_MODEL(servos_);
    GtkTreeIter iter;
    for (bool more = gtk_tree_model_get_iter_first(model, &iter); more;
         more = gtk_tree_model_iter_next(model, &iter)) {
        int id = -1;
        gtk_tree_model_get(model, &iter, ID, &id, -1);
        ids.push_back(id);
    }
    return ids;
}

void ServosWindow::select(int id) {
    GtkTreeIter iter;
    if (rowOf(id, &iter))
        gtk_tree_selection_select_iter(
            gtk_tree_view_get_selection(GTK_TREE_VIEW(widget("servolist"))), &iter);
}

void ServosWindow::servoPicked() {
    if (removing_)
        return;
    GtkTreeSelection* selection = gtk_tree_view_get_selection(GTK_TREE_VIEW(widget("servolist")));
    GtkTreeModel* model = nullptr;
    GtkTreeIter iter;
    if (!gtk_tree_selection_get_selected(selection, &model, &iter)) {
        table.clear();
        return;
    }
    int id = -1, number = -1;
    gtk_tree_model_get(model, &iter, ID, &id, MODEL, &number, -1);
    // A row that follows its servo to a new id stays picked: nothing to read.
    if (id != table.servo())
        table.show(id, number);
}

void ServosWindow::renumbered(int id, int newId) {
    GtkTreeIter iter;
    if (rowOf(newId, &iter))  // an earlier scan's, now stale
        removeRow(&iter);
    if (rowOf(id, &iter))
        gtk_list_store_set(servos_, &iter, ID, newId, -1);
}

void ServosWindow::afterReset(int id, const std::vector<FoundServo>& answering) {
    GtkTreeIter iter;
    const bool kept = std::any_of(answering.begin(), answering.end(),
                                  [id](const FoundServo& s) { return s.id == id; });
    table.clear();
    if (!kept && rowOf(id, &iter))
        removeRow(&iter);
    for (const FoundServo& servo : answering)
        putRow(servo);
    if (answering.empty())
        return;
    select(answering.front().id);
    if (table.servo() != answering.front().id)
        servoPicked();
}
