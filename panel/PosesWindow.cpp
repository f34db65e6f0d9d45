// The Poses window: its list and how it is edited, the servos' torque, the
// capture and the play as jobs on the line, the file, and the questions
// asked before a servo's torque goes on or is left off.
#include "PosesWindow.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "ControlTable.h"
#include "FileDialogs.h"
#include "Panel.h"
#include "PanelText.h"
#include "PoseFile.h"
#include "PosesText.h"
#include "Report.h"
#include "SaveFile.h"
#include "SaveFolder.h"
#include "ServosText.h"
#include "TreeColumns.h"

namespace {

// Columns of the list store, and of the view too, since they are appended in this order: NAME also
// serves as a view column's index. The servo at index i of servos_ has column FIRST_SERVO + i, so
// everything from there on depends on servos_.
enum Column { MARK, NAME, DURATION, FIRST_SERVO };

// Which pose field an editable cell holds: the name, the duration, or the
// position of the servo of that place in the list's servos. Kept on the
// cell offset by fieldOffset, so that no field is a null pointer.
const char fieldKey[] = "servo-panel-pose-field";
// Negative, so that a servo's field can be its plain index from 0. With the offset the name is
// stored as 8, the duration as 9 and the first servo as 10; a cell without the key reads as null,
// which marks it as not editable.
const int nameField = -2;
const int durationField = -1;
const int fieldOffset = 10;

const char playingMark[] = "\u25B6";

std::string quoted(const std::string& name) { return "\"" + name + "\""; }

// "Servos 1 and 2" at the start of a sentence.
std::string Servos(const std::vector<int>& ids) {
    // Works because servosNamed starts with a lower-case "servo" in both its forms.
    std::string text = servosNamed(ids);
    text[0] = 'S';
    return text;
}

std::string poseCount(size_t count) {
    return std::to_string(count) + (count == 1 ? " pose" : " poses");
}

}  // namespace

PosesWindow::PosesWindow(Panel& panel)
    : panel_(panel), play_(panel.line, *this), question_([this] { return panel_.acting(); }) {}

// The store exists once build() has run, which a panel whose Poses window was not used may not
// have done. This drops the window's own reference; the view holds another.
PosesWindow::~PosesWindow() {
    if (store_)
        g_object_unref(store_);
}

// The builder owns what this returns, so callers must not unref it.
GtkWidget* PosesWindow::widget(const char* id) const {
    return GTK_WIDGET(gtk_builder_get_object(panel_.builderG, id));
}

// Does its work once: rebuildColumns sets store_, and later calls return at the test. A second run
// would connect "changed" twice. Both open() and openFile() call it, since either may be the first
// to need the list.
void PosesWindow::build() {
    if (store_)
        return;
    GtkTreeSelection* selection = gtk_tree_view_get_selection(GTK_TREE_VIEW(widget("poselist")));
    gtk_tree_selection_set_mode(selection, GTK_SELECTION_MULTIPLE);
    g_signal_connect(selection, "changed", G_CALLBACK(onPicked), this);
    // Set before the columns are made, for there is one column for each servo here.
    servos_ = panel_.servos.servoIds();
    rebuildColumns();
}

// The columns must exist before the rest touches the list. The window shows what is known of the
// torque at once, and readTorque brings the label up to date when its job ends.
void PosesWindow::open() {
    build();
    takeServos();
    setSensitivity();
    gtk_window_present(GTK_WINDOW(widget("poseswindow")));
    readTorque();
}

// The servos the window would take now: the last scan's, or while a scan
// fills the list anew, those it has.
std::vector<int> PosesWindow::scanServos() const {
    return panel_.servos.scanning() ? servos_ : panel_.servos.servoIds();
}

// The scan's servos, while the list has no poses of its own servos.
void PosesWindow::takeServos() {
    // A pose's positions match servos_ by index alone, so servos_ may change here only while the
    // list is empty. A play that runs, or whose servos are not stopped yet, holds it back too.
    if (poses_.empty() && !play_.running() && !play_.moving()) {
        const std::vector<int> ids = scanServos();
        if (ids != servos_) {
            servos_ = ids;
            rebuildColumns();
        }
    }
    showServos();
}

// A list store's columns are fixed when it is made, so other servos need a new store as well as
// new view columns. Two servos give five text columns: mark, name, duration and two positions. Set
// servos_ first; the rows are filled from poses_ at the end.
void PosesWindow::rebuildColumns() {
    GtkTreeView* view = GTK_TREE_VIEW(widget("poselist"));
    // Takes the first column until none is left, as the others move down after each removal.
    while (GtkTreeViewColumn* column = gtk_tree_view_get_column(view, 0))
        gtk_tree_view_remove_column(view, column);
    std::vector<GType> types(FIRST_SERVO + servos_.size(), G_TYPE_STRING);
    GtkListStore* store = gtk_list_store_newv(static_cast<gint>(types.size()), types.data());
    gtk_tree_view_set_model(view, GTK_TREE_MODEL(store));
    // The view took its own reference to the new store and let go of the old one, so this ends the
    // window's hold on the old store. The reference from making the new one stays with store_.
    if (store_)
        g_object_unref(store_);
    store_ = store;
    // SIZE_MAX stands for no marked row; showRow ignores it as an index.
    marked_ = SIZE_MAX;
    appendFixedColumn(view, "", textCell(false), MARK, playingMark);
    // Makes a cell that carries its field with it, so that one pair of static handlers serves the
    // name, the duration and the servos' positions.
    auto editable = [this](bool number, int field) {
        GtkCellRenderer* cell = textCell(number);
        g_object_set(cell, "editable", TRUE, nullptr);
        g_object_set_data(G_OBJECT(cell), fieldKey, GINT_TO_POINTER(field + fieldOffset));
        g_signal_connect(cell, "edited", G_CALLBACK(onEdited), this);
        g_signal_connect(cell, "editing-started", G_CALLBACK(onEditingStarted), this);
        return cell;
    };
    appendFixedColumn(view, "Name", editable(false, nameField), NAME, "A pose by name");
    // The room the window has to spare goes to the names, not to the last servo.
    gtk_tree_view_column_set_expand(gtk_tree_view_get_column(view, NAME), TRUE);
    appendFixedColumn(view, "Duration (ms)", editable(true, durationField), DURATION, "60000");
    for (size_t i = 0; i < servos_.size(); ++i)
        appendFixedColumn(view, ("Servo " + std::to_string(servos_[i])).c_str(),
                          editable(true, static_cast<int>(i)), FIRST_SERVO + static_cast<int>(i),
                          "1023 (299.7°)");
    // GTK asks for this mode only when the columns have fixed sizing, so it comes after they have
    // been appended.
    gtk_tree_view_set_fixed_height_mode(view, TRUE);
    showList();
}

// Writes one pose into its row, which must be in the store already. An index past the list,
// SIZE_MAX among them, does nothing, and posePlaying and playEnded count on that when no row was
// marked.
void PosesWindow::showRow(size_t pose) {
    GtkTreeIter iter;
    if (!store_ || pose >= poses_.size() ||
        !gtk_tree_model_iter_nth_child(GTK_TREE_MODEL(store_), &iter, nullptr, static_cast<gint>(pose)))
        return;
    const Pose& p = poses_[pose];
    // The mark is worked out from marked_ here, so whoever moves it changes marked_ first and then
    // redraws both the old row and the new one.
    gtk_list_store_set(store_, &iter, MARK, pose == marked_ ? playingMark : "", NAME, p.name.c_str(),
                       DURATION, std::to_string(p.durationMs).c_str(), -1);
    for (size_t i = 0; i < p.positions.size(); ++i)
        gtk_list_store_set(store_, &iter, FIRST_SERVO + static_cast<gint>(i),
                           posePositionText(p.positions[i]).c_str(), -1);
}

// Fills the store again from poses_, for changes that shift rows. Clearing the store loses the
// selection, so a caller that wants it kept picks the rows again afterwards, as movePicked does.
void PosesWindow::showList() {
    gtk_list_store_clear(store_);
    for (size_t pose = 0; pose < poses_.size(); ++pose) {
        GtkTreeIter iter;
        gtk_list_store_append(store_, &iter);
        showRow(pose);
    }
    setSensitivity();
}

// Indexing facts_ adds an entry for a servo not met before, so this can't be const; limpServos,
// which is, uses find instead.
void PosesWindow::showServos() {
    std::vector<int> torque;
    for (int id : servos_)
        torque.push_back(facts_[id].torque);
    gtk_label_set_text(GTK_LABEL(widget("posesservos")),
                       posesServosText(servos_, panel_.servos.scanned(), scanServos(), torque).c_str());
    showTorqueToggle();
}

// Pressed in while every servo is limp.
void PosesWindow::showTorqueToggle() {
    // Without servos the toggle stays out. Unknown torque (-1) counts as not limp, so one unread
    // servo is enough to release it.
    bool limp = !servos_.empty();
    for (int id : servos_)
        limp = limp && facts_[id].torque == 0;
    GtkToggleButton* toggle = GTK_TOGGLE_BUTTON(widget("posetorque"));
    if (gtk_toggle_button_get_active(toggle) == limp)
        return;
    // Setting the toggle emits "toggled" before the call returns, and that leads to torqueToggled.
    // The flag makes it return there; otherwise merely showing the state would switch the servos'
    // torque.
    settingToggle_ = true;
    gtk_toggle_button_set_active(toggle, limp);
    settingToggle_ = false;
}

// While a play runs the list stays as the play has it.
void PosesWindow::setSensitivity() {
    // Works out every button's state afresh from the play, the list and the selection, so it can
    // be called after any change to them. The selection's signal can't come before build(), but a
    // caller's may.
    if (!store_)
        return;
    const bool playing = play_.running();
    const bool any = !poses_.empty();
    const bool chosen = !picked().empty();
    // Saving only reads the list, so it stays possible during a play. Stop stays on after the play
    // has ended for as long as moving() says the servos are not stopped.
    const struct {
        const char* id;
        bool sensitive;
    } widgets[] = {
        {"posetorque", !playing && !servos_.empty()}, {"posecapture", !playing && !servos_.empty()},
        {"posedelete", !playing && chosen},           {"poseup", !playing && chosen},
        {"posedown", !playing && chosen},             {"poseplay", !playing && any},
        {"posestop", playing || play_.moving()},      {"posesave", any},
        {"poseopen", !playing},
    };
    for (const auto& w : widgets)
        gtk_widget_set_sensitive(widget(w.id), w.sensitive);
    GtkTreeView* view = GTK_TREE_VIEW(widget("poselist"));
    // A cell without a field key, the mark's, is passed over; setting it editable would let the
    // user type into it. The list of cells is freed here, but the cells belong to their columns.
    for (gint c = 0; GtkTreeViewColumn* column = gtk_tree_view_get_column(view, c); ++c) {
        GList* cells = gtk_cell_layout_get_cells(GTK_CELL_LAYOUT(column));
        for (GList* cell = cells; cell; cell = cell->next)
            if (g_object_get_data(G_OBJECT(cell->data), fieldKey))
                g_object_set(cell->data, "editable", !playing, nullptr);
        g_list_free(cells);
    }
}

// Row indexes in rising order, which the callers need: deletePicked erases from the back, and
// movePicked takes front and back as the edges. The list is flat, so a path's first index is the
// row.
std::vector<size_t> PosesWindow::picked() const {
    std::vector<size_t> rows;
    GtkTreeSelection* selection = gtk_tree_view_get_selection(GTK_TREE_VIEW(widget("poselist")));
    GList* paths = gtk_tree_selection_get_selected_rows(selection, nullptr);
    for (GList* p = paths; p; p = p->next)
        rows.push_back(static_cast<size_t>(gtk_tree_path_get_indices(static_cast<GtkTreePath*>(p->data))[0]));
    g_list_free_full(paths, reinterpret_cast<GDestroyNotify>(gtk_tree_path_free));
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Replaces the selection rather than adding to it. The rows must be those of the store as it is
// now, so call it after showList.
void PosesWindow::pick(const std::vector<size_t>& rows) {
    GtkTreeSelection* selection = gtk_tree_view_get_selection(GTK_TREE_VIEW(widget("poselist")));
    gtk_tree_selection_unselect_all(selection);
    for (size_t row : rows) {
        GtkTreePath* path = gtk_tree_path_new_from_indices(static_cast<gint>(row), -1);
        gtk_tree_selection_select_path(selection, path);
        gtk_tree_path_free(path);
    }
}

void PosesWindow::onPicked(GtkTreeSelection*, gpointer self) {
    static_cast<PosesWindow*>(self)->setSensitivity();
}

// Servos of the list known to be limp. One with unknown torque is left out, so Play doesn't ask
// about it; should the play end with LIMP, playEnded records torque 0 and the next press does ask.
std::vector<int> PosesWindow::limpServos() const {
    std::vector<int> ids;
    for (int id : servos_) {
        auto at = facts_.find(id);
        if (at != facts_.end() && at->second.torque == 0)
            ids.push_back(id);
    }
    return ids;
}

// Looks through facts_ and not servos_, so a servo the panel made limp is still asked about after
// a later scan or file has taken it off the list.
std::vector<int> PosesWindow::madeLimp() const {
    std::vector<int> ids;
    for (const auto& [id, facts] : facts_)
        if (facts.madeLimp && facts.torque == 0)
            ids.push_back(id);
    return ids;
}

// Torque Enable of each servo, for the window to say which are limp.
void PosesWindow::readTorque() {
    if (servos_.empty())
        return;
    std::unique_ptr<ActionJob> job =
        panel_.action("Torque of the servos", "Reading the servos' torque", statusLine());
    for (int id : servos_)
        job->add([this, id](ServoRequests& r) {
            // A read that failed because the line went says nothing about the servo, so what was
            // known stays. Any other failed read is stored, and a negative value shows as not
            // known.
            const int torque = r.read(id, ax::TORQUE_ENABLE);
            if (!r.lineGone())
                facts_[id].torque = torque;
        });
    job->whenEnded([this](LineJob::Outcome) { showServos(); });
    panel_.run(std::move(job), statusLine());
}

// Each servo first held where it stands (a goal turns its torque on), so
// that nothing moves to a goal it had before it was posed by hand.
void PosesWindow::stiffen(const std::vector<int>& servos, GtkLabel* line,
                          std::function<void()> then) {
    // Four steps a servo, in this order: read where it stands, make that its goal, switch the
    // torque on, and read the torque back. The steps share their values through shared pointers,
    // as they run when the job does and not while this function adds them.
    std::unique_ptr<ActionJob> job = panel_.action("Torque on", "Switching the torque on", line);
    ActionFeedback& words = Panel::wordsOf(*job);
    auto held = std::make_shared<std::vector<int>>();
    for (int id : servos) {
        auto position = std::make_shared<int>(-1);
        job->add([id, position](ServoRequests& r) { *position = r.read(id, ax::PRESENT_POSITION); });
        // A position of -1 means it was not read. Both writes are then left out, as torque without
        // a fresh goal could drive the servo to an old one.
        job->add([id, position](ServoRequests& r) {
            if (*position >= 0)
                r.write(id, ax::GOAL_POSITION, *position);
        });
        job->add([id, position](ServoRequests& r) {
            if (*position >= 0)
                r.write(id, ax::TORQUE_ENABLE, 1);
        });
        job->add([this, id, held](ServoRequests& r) {
            const int torque = r.read(id, ax::TORQUE_ENABLE);
            if (r.lineGone())
                return;
            facts_[id].torque = torque;
            // Counts as held only when the servo itself reports torque on. Clearing madeLimp keeps
            // closing and quitting from asking about it again.
            if (torque == 1) {
                facts_[id].madeLimp = false;
                held->push_back(id);
            }
        });
    }
    job->whenEnded([this, &words, held, servos, then](LineJob::Outcome outcome) {
        showServos();
        if (outcome == LineJob::Outcome::DONE) {
            // With servos 1 and 2 and only 1 read back as on, the success names servo 1 and the
            // sentence about the others follows.
            if (!held->empty())
                words.succeeded(Servos(*held) + " stiffened: each holds where it stands.");
            if (held->size() < servos.size())
                words.afterProblems("The others' torque is as it was.");
        }
        // Called whatever the outcome, since closing the window or quitting waits on it: a servo
        // that doesn't answer must not hold those up.
        if (then)
            then();
    });
    panel_.run(std::move(job), line);
}

// Reads the torque before switching it off as well as after: the first read tells whether the
// panel made the servo limp, the second whether it is limp now.
void PosesWindow::goLimp() {
    std::unique_ptr<ActionJob> job =
        panel_.action("Torque off", "Switching the torque off", statusLine());
    ActionFeedback& words = Panel::wordsOf(*job);
    auto limp = std::make_shared<std::vector<int>>();
    for (int id : servos_) {
        auto before = std::make_shared<int>(-1);
        job->add([id, before](ServoRequests& r) { *before = r.read(id, ax::TORQUE_ENABLE); });
        job->add([id](ServoRequests& r) { r.write(id, ax::TORQUE_ENABLE, 0); });
        job->add([this, id, before, limp](ServoRequests& r) {
            const int torque = r.read(id, ax::TORQUE_ENABLE);
            if (r.lineGone())
                return;
            // Torque is recorded even when it did not go off, so the label and the toggle show
            // what was read back.
            Facts& facts = facts_[id];
            facts.torque = torque;
            if (torque != 0)
                return;
            // A servo read as 1 or not read (-1) before counts as made limp by the panel; one read
            // as 0 keeps the mark it had. So a second press, which reads 0, doesn't wipe out the
            // first press's mark.
            limp->push_back(id);
            // Limp before the panel came to it, it stays the user's business.
            facts.madeLimp = facts.madeLimp || *before != 0;
        });
    }
    job->whenEnded([this, &words, limp](LineJob::Outcome outcome) {
        showServos();
        // With no servo limp there is no success to tell of. showServos has by then released the
        // toggle again if a servo did not follow.
        if (outcome == LineJob::Outcome::DONE && !limp->empty())
            words.succeeded("Torque off: " + servosNamed(*limp) +
                            (limp->size() == 1 ? " is" : " are") +
                            " limp. Pose the robot by hand, then Capture.");
    });
    panel_.run(std::move(job), statusLine());
}

void PosesWindow::torqueToggled() {
    if (settingToggle_)
        return;
    // The click has already flipped the toggle, so it is set back to what the facts say.
    if (play_.running()) {
        showTorqueToggle();
        return;
    }
    // The toggle's new state is the wish: pressed in for limp, out for stiff.
    if (gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(widget("posetorque"))))
        goLimp();
    else
        stiffen(servos_, statusLine());
}

// A pose of where every servo stands, and for the limits a position is
// kept within, each servo's angle limits: on a list's first capture, or
// where they are not known.
void PosesWindow::capture() {
    if (play_.running())
        return;
    // While the list is empty this takes the scan's servos; the first pose then ties the list to
    // them.
    takeServos();
    if (servos_.empty()) {
        panel_.feedback.say(statusLine(), "No servos to read: the last scan found none.", true);
        return;
    }
    // A copy, because servos_ may be another list by the time the job ends. The end compares the
    // two and adds nothing if they differ, as the positions would fall into the wrong columns.
    const std::vector<int> ids = servos_;
    const bool first = poses_.empty();
    std::unique_ptr<ActionJob> job =
        panel_.action("Capture", "Reading the servos' positions", statusLine());
    ActionFeedback& words = Panel::wordsOf(*job);
    // -1 marks a position not read; the end looks for it.
    auto positions = std::make_shared<std::vector<int>>(ids.size(), -1);
    for (size_t i = 0; i < ids.size(); ++i) {
        const int id = ids[i];
        job->add([positions, i, id](ServoRequests& r) { (*positions)[i] = r.read(id, ax::PRESENT_POSITION); });
        // Later captures skip both limit reads for a servo whose limits are known, which leaves
        // one read for it instead of three.
        if (!first && facts_[id].limits.known())
            continue;
        for (int address : {ax::CW_ANGLE_LIMIT, ax::CCW_ANGLE_LIMIT})
            job->add([this, id, address](ServoRequests& r) {
                const int value = r.read(id, address);
                if (r.lineGone())
                    return;
                // A failed read leaves a negative limit, so known() stays false and the next
                // capture reads both limits again.
                AngleLimits& limits = facts_[id].limits;
                (address == ax::CW_ANGLE_LIMIT ? limits.cw : limits.ccw) = value;
            });
    }
    job->whenEnded([this, &words, positions, ids](LineJob::Outcome outcome) {
        if (outcome != LineJob::Outcome::DONE || ids != servos_)
            return;
        std::vector<std::string> at;
        // One servo not read spoils the whole capture, as a pose needs a position for each servo
        // of the list.
        for (int position : *positions) {
            if (position < 0) {
                words.afterProblems("No pose was added.");
                return;
            }
            at.push_back(std::to_string(position));
        }
        // A pose the list keeps must be one it can play, save and open.
        for (size_t i = 0; i < ids.size(); ++i) {
            // A limp servo can be turned by hand past its angle limits: with limits 200 to 800,
            // one left at 850 is refused here, and the pose with it.
            std::string refusal = posePositionRefusal(ids[i], (*positions)[i], facts_[ids[i]].limits);
            if (!refusal.empty()) {
                refusal[0] = 'S';
                words.problem(refusal + ": no pose was added.");
                return;
            }
        }
        // The pose goes into poses_ first and its row into the store next, because showRow needs
        // both. Adding at the end leaves the selection and the other rows as they are, so the list
        // isn't refilled.
        poses_.push_back(Pose{newPoseName(poses_), poseDefaultMs, *positions});
        GtkTreeIter iter;
        gtk_list_store_append(store_, &iter);
        showRow(poses_.size() - 1);
        GtkTreePath* path = gtk_tree_path_new_from_indices(static_cast<gint>(poses_.size() - 1), -1);
        gtk_tree_view_scroll_to_cell(GTK_TREE_VIEW(widget("poselist")), path, nullptr, FALSE, 0, 0);
        gtk_tree_path_free(path);
        setSensitivity();
        std::string list;
        for (size_t i = 0; i < at.size(); ++i)
            list += (i == 0 ? "" : i + 1 == at.size() ? " and " : ", ") + at[i];
        words.succeeded("Captured " + quoted(poses_.back().name) + ": " + servosNamed(ids) + " at " +
                        list + ".");
    });
    panel_.run(std::move(job), statusLine());
}

void PosesWindow::deletePicked() {
    const std::vector<size_t> rows = picked();
    if (rows.empty() || play_.running())
        return;
    // Copied before the erasing, which would leave nothing to name.
    const std::string first = poses_[rows.front()].name;
    // From the back, so that the indexes still to come stay right. With rows 1 and 3, erasing 1
    // first would make the old row 3 row 2, and the wrong pose would go.
    for (auto row = rows.rbegin(); row != rows.rend(); ++row)
        poses_.erase(poses_.begin() + static_cast<long>(*row));
    showList();
    panel_.feedback.say(statusLine(), rows.size() == 1 ? "Deleted " + quoted(first) + "."
                                                      : "Deleted " + poseCount(rows.size()) + ".",
                        false);
    // An empty list is no longer tied to its servos, so the last scan's are taken now.
    if (poses_.empty())
        takeServos();
}

// Moves the picked poses by one place, with by as -1 for up and 1 for down. If the foremost one is
// already at the edge nothing moves at all: rows 0 and 2 stay put on Up, so the gaps between
// picked poses don't close.
void PosesWindow::movePicked(int by) {
    const std::vector<size_t> rows = picked();
    if (rows.empty() || play_.running() || (by < 0 && rows.front() == 0) ||
        (by > 0 && rows.back() + 1 == poses_.size()))
        return;
    std::vector<size_t> moved;
    if (by < 0) {
        // Upwards the rows are taken from the top. With A, B, C and rows 1 and 2 picked, the swaps
        // give B, A, C and then B, C, A: A ends up below both. From the bottom, C would pass B
        // instead.
        for (size_t row : rows) {
            std::swap(poses_[row], poses_[row - 1]);
            moved.push_back(row - 1);
        }
    } else {
        // The mirror image: downwards the last row goes first, so no picked pose swaps with
        // another.
        for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
            std::swap(poses_[*row], poses_[*row + 1]);
            moved.push_back(*row + 1);
        }
    }
    // Refilling the list drops the selection. Picking the poses at their new places lets the next
    // press move the same ones on.
    showList();
    pick(moved);
}

void PosesWindow::onEditingStarted(GtkCellRenderer* cell, GtkCellEditable* editable, gchar* path,
                                   gpointer self) {
    PosesWindow& window = *static_cast<PosesWindow*>(self);
    const int field = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(cell), fieldKey)) - fieldOffset;
    // In a flat list the path is the row's number as text, so "3" is row 3.
    const size_t row = static_cast<size_t>(atoi(path));
    // A position is edited as its number alone, without the degrees.
    if (field >= 0 && GTK_IS_ENTRY(editable) && row < window.poses_.size())
        gtk_entry_set_text(GTK_ENTRY(editable),
                           std::to_string(window.poses_[row].positions[static_cast<size_t>(field)]).c_str());
}

void PosesWindow::onEdited(GtkCellRendererText* cell, gchar* path, gchar* text, gpointer self) {
    // Takes the offset off again: a stored 8 comes back as -2, the name's field.
    const int field = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(cell), fieldKey)) - fieldOffset;
    static_cast<PosesWindow*>(self)->edited(field, path, text);
}

// An edit is kept when it keeps the rules (Poses.h), and said either way.
void PosesWindow::edited(int field, const char* path, const char* text) {
    const size_t row = static_cast<size_t>(atoi(path));
    // An edit can end after a play has begun, or after the list has become shorter, so the state
    // is tested again here although the cells are locked during a play.
    if (row >= poses_.size() || play_.running() || !panel_.acting())
        return;
    Pose& pose = poses_[row];
    // Taken before the edit, so that the words for a rename still have the old name.
    const std::string name = quoted(pose.name);
    std::string refusal, done;
    int value = 0;
    // In each branch the pose is changed inside the expression that builds done, and that runs
    // only without a refusal. A new branch must keep to this, or a refused value would end up in
    // the list.
    if (field == nameField) {
        refusal = poseNameRefusal(text);
        if (!refusal.empty())
            refusal = name + ": " + refusal + "; it keeps its name.";
        else if (pose.name != text)
            done = "Renamed " + name + " to " + quoted(pose.name = text) + ".";
    } else if (field == durationField) {
        // value is taken over only when the refusal is empty; the words for a refusal give the
        // duration the pose still has.
        refusal = typedNumberRefusal("Duration of " + name, poseMinMs, poseMaxMs, text, &value);
        if (!refusal.empty())
            refusal += "; it keeps " + std::to_string(pose.durationMs) + " ms.";
        else
            done = name + " takes " + std::to_string(pose.durationMs = value) + " ms.";
    } else if (field >= 0 && static_cast<size_t>(field) < servos_.size()) {
        const int id = servos_[static_cast<size_t>(field)];
        int& position = pose.positions[static_cast<size_t>(field)];
        // Two tests in turn: the typed text against the goal register's range, then the number
        // against this servo's limits. With limits 200 to 800, 900 passes the first and is refused
        // by the second. The second needs the number the first has put into value.
        refusal = typedNumberRefusal("Position of servo " + std::to_string(id) + " in " + name,
                                     *ax::registerStartingAt(ax::GOAL_POSITION), text, &value);
        if (refusal.empty()) {
            refusal = posePositionRefusal(id, value, facts_[id].limits);
            if (!refusal.empty())
                refusal = name + ": " + refusal;
        }
        if (!refusal.empty())
            refusal += "; it keeps " + std::to_string(position) + ".";
        else
            done = name + ": servo " + std::to_string(id) + " at " +
                   posePositionText(position = value) + ".";
    }
    // GTK doesn't write the edited text into the store; this does, from the pose, so a refused
    // edit shows the old value.
    showRow(row);
    panel_.sayAtOnce(statusLine(), [&](ActionFeedback& log) {
        if (!refusal.empty())
            log.problem(refusal);
        else
            log.succeeded(done);
    });
}

void PosesWindow::playPressed() {
    if (play_.running())
        return;
    if (poses_.empty()) {
        panel_.feedback.say(statusLine(), "No poses to play: Capture one first.", true);
        return;
    }
    // A play that was cut short can leave its servos with the play's speeds. Stop gives them back
    // their own, so it has to come before another play.
    if (play_.moving()) {
        panel_.feedback.say(statusLine(),
                            "The last play's servos are not stopped yet: press Stop first.", true);
        return;
    }
    // With nothing picked the whole list is played, from the top.
    std::vector<size_t> rows = picked();
    if (rows.empty())
        for (size_t row = 0; row < poses_.size(); ++row)
            rows.push_back(row);
    // Servos known to be limp need the user's consent, since playing stiffens and moves them.
    // Without any, the play gets an empty list and so no leave to turn a torque on.
    const std::vector<int> limp = limpServos();
    if (limp.empty()) {
        startPlay(rows, {});
        return;
    }
    const bool one = limp.size() == 1;
    // The answer comes later, so it holds copies of the rows and the servos and tests again
    // whether the panel acts and no play runs. The leave covers just the servos the question
    // named.
    question_.ask(GTK_WINDOW(widget("poseswindow")), "Poses: confirm",
                  "Switch the torque of " + servosNamed(limp) + " on, and play?",
                  Servos(limp) + (one ? " is" : " are") + " limp (torque off). Playing switches " +
                      (one ? "its" : "their") +
                      " torque on: each is first held where it stands, then moves through the "
                      "poses with the others. Keep hands and things clear of the robot.",
                  {{"_Play", [this, rows, limp] {
                        if (panel_.acting() && !play_.running())
                            startPlay(rows, limp);
                    }}});
}

void PosesWindow::startPlay(const std::vector<size_t>& rows, const std::vector<int>& mayTurnOn) {
    std::vector<Pose> poses;
    // Rows past the end are dropped, as poses may have been deleted while the question stood open.
    for (size_t row : rows)
        if (row < poses_.size())
            poses.push_back(poses_[row]);
    const bool loop = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(widget("poseloop")));
    // The play gets copies of the poses. If it doesn't start, the rows, the buttons and the status
    // line stay as they were.
    if (poses.empty() || !play_.start(servos_, poses, loop, mayTurnOn))
        return;
    // Leads from the play's numbering back to the list's rows: with rows 1 and 4 picked, the
    // play's pose 1 is row 4.
    playRows_ = rows;
    setSensitivity();
    panel_.feedback.say(statusLine(), "Playing " + poseCount(poses.size()) + (loop ? " in a loop" : "") + "…",
                        false);
}

// Passed on at once, so it can also reach a play that is running; startPlay reads the toggle anew
// for the next one.
void PosesWindow::loopToggled() {
    play_.setLoop(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(widget("poseloop"))));
}

// The stop goes ahead of whatever waits for the line, and the play gives
// the line up for it at once, in the middle of its pose.
void PosesWindow::stop() {
    // moving() alone is reason enough: a play that has ended may still have left its speeds in the
    // servos.
    if (!play_.running() && !play_.moving())
        return;
    std::unique_ptr<ActionJob> job =
        panel_.action("Stop of the play", "Stopping the servos", statusLine());
    ActionFeedback& words = Panel::wordsOf(*job);
    // Put together now, while the mark still tells which pose was playing; playEnded clears it.
    std::string where;
    if (play_.running() && marked_ < poses_.size())
        where = " during " + quoted(poses_[marked_].name);
    words.succeeded("Stopped" + where +
                    ": every servo holds where it was read last, with its own moving speed back.");
    // The play adds the stop's steps to the job itself, since it knows the servos and their
    // speeds.
    job->planWith([this](ActionJob& j) { play_.stop(j); });
    job->whenEnded([this](LineJob::Outcome) { setSensitivity(); });
    // The stop is queued before the play is cancelled. The other way round, another waiting job
    // could get the line that the play gives up, with the servos still under way.
    panel_.runFirst(std::move(job), statusLine());
    play_.cancel();
}

void PosesWindow::posePlaying(size_t pose) {
    // pose counts within the play, so it is turned into a row of the list first; an unknown one
    // becomes SIZE_MAX, which marks no row.
    const size_t row = pose < playRows_.size() ? playRows_[pose] : SIZE_MAX;
    const size_t before = marked_;
    // Changed before both redraws, as showRow reads it: the old row then loses its mark and the
    // new one gets it.
    marked_ = row;
    showRow(before);
    showRow(row);
    if (row >= poses_.size())
        return;
    GtkTreePath* path = gtk_tree_path_new_from_indices(static_cast<gint>(row), -1);
    gtk_tree_view_scroll_to_cell(GTK_TREE_VIEW(widget("poselist")), path, nullptr, FALSE, 0, 0);
    gtk_tree_path_free(path);
    panel_.feedback.say(statusLine(),
                        "Playing " + quoted(poses_[row].name) + ", " + std::to_string(pose + 1) +
                            " of " + std::to_string(playRows_.size()) + "…",
                        false);
}

// Torque the play has switched on is recorded as if the user had stiffened the servos: with
// madeLimp cleared, closing and quitting don't ask about them.
void PosesWindow::torqueOn(const std::vector<int>& servos) {
    for (int id : servos) {
        facts_[id].torque = 1;
        facts_[id].madeLimp = false;
    }
    showServos();
}

void PosesWindow::playEnded(const PosePlay::Ending& ending) {
    const size_t before = marked_;
    // Cleared before the old row is redrawn, or the mark would stay in it.
    marked_ = SIZE_MAX;
    showRow(before);
    // The play found a servo limp that wasn't known to be. Noting it makes the next press of Play
    // ask; servo 0 means that the ending names none.
    if (ending.servo && ending.end == PosePlay::End::LIMP)
        facts_[ending.servo].torque = 0;
    // The limits the play has read replace the remembered ones, so the next edit or capture is
    // held to them.
    if (ending.servo && ending.end == PosePlay::End::OUTSIDE_LIMITS)
        facts_[ending.servo].limits = ending.limits;
    setSensitivity();
    showServos();
    // Closing is left to the panel here; a stop needs the line, so none is tried.
    if (ending.end == PosePlay::End::LINE_LOST) {
        panel_.closeIfLineLost();
        return;
    }
    // In the play's order, as the ending's pose numbers count that way. A row past the list keeps
    // its place with an empty name, so the later names don't shift.
    std::vector<std::string> names;
    for (size_t row : playRows_)
        names.push_back(row < poses_.size() ? poses_[row].name : "");
    const std::string text = playEndText(ending, names);
    if (!text.empty())
        panel_.sayAtOnce(statusLine(), [&](ActionFeedback& log) {
            if (playEndIsProblem(ending))
                log.problem(text);
            else
                log.succeeded(text);
        });
    // Cut short between two poses: the servos still have the play's speeds.
    if (ending.end != PosePlay::End::CANCELLED && play_.moving())
        stop();
}

void PosesWindow::save(GtkWindow* parent) {
    if (poses_.empty()) {
        panel_.feedback.say(statusLine(), "No poses to save yet: Capture one first.", false);
        return;
    }
    const std::string path = askSaveName(
        parent, "Save the poses",
        saveFolder(folder_, g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS), g_get_home_dir()),
        "poses.tsv");
    if (path.empty())
        return;
    // Shared by saving and opening, so the next dialog of either kind starts in the folder used
    // last.
    folder_ = folderOf(path);
    // The servos go into the file with the poses, since positions without them would have no
    // owner. An empty reason means the file was written.
    const std::string reason = saveFileWhole(path, poseFileText(servos_, poses_));
    panel_.sayAtOnce(statusLine(), [&](ActionFeedback& log) {
        log.succeeded("Saved " + poseCount(poses_.size()) + " to " + displayName(path) + ".");
        if (!reason.empty())
            panel_.line.observers().report(Trouble::SAVE_FAILED, -1,
                                           "servo-panel: Poses not saved to %s: %s",
                                           displayName(path).c_str(), reason.c_str());
    });
    if (!reason.empty())
        showFileError(parent, "The poses were not saved", path, reason,
                      "Nothing was written under that name.");
}

void PosesWindow::openPressed(GtkWindow* parent) {
    if (play_.running())
        return;
    const std::string path = askOpenName(
        parent, "Open poses",
        saveFolder(folder_, g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS), g_get_home_dir()));
    if (path.empty())
        return;
    // Kept even if the file is then refused, so that another try starts in the same folder.
    folder_ = folderOf(path);
    openFile(path);
}

// The file is for the servos the window would take now, the scan's.
bool PosesWindow::openFile(const std::string& path) {
    // Opening replaces poses_ and perhaps servos_, so it waits for servos that are not stopped yet
    // as well as for a running play.
    if (play_.running() || play_.moving())
        return false;
    build();
    const std::vector<int> ids = scanServos();
    std::vector<AngleLimits> limits;
    // In step with ids, so that the reader can hold each position to its own servo's limits as far
    // as they are known.
    for (int id : ids)
        limits.push_back(facts_[id].limits);
    std::string text;
    std::string reason = readFileWhole(path, poseFileMaxBytes, text);
    // The file is read into a list of its own, and poses_ is replaced only after the whole of it
    // has passed. A fault in the last line thus leaves the window's poses as they were.
    std::vector<Pose> read;
    if (reason.empty()) {
        const PoseFileFault fault = readPoseFile(text.data(), text.size(), ids, limits, read);
        if (!fault.empty())
            reason = "line " + std::to_string(fault.line) + ": " + fault.reason;
    }
    if (!reason.empty()) {
        panel_.sayAtOnce(statusLine(), [&](ActionFeedback& log) {
            log.problem("Poses not opened from " + displayName(path) + ": " + reason + ".");
        });
        return false;
    }
    poses_ = std::move(read);
    // poses_ is already the new list, and both ways end in showing it. With other servos the
    // columns are rebuilt first, as the file's positions need a store column each.
    if (ids != servos_) {
        servos_ = ids;
        rebuildColumns();
    } else {
        showList();
    }
    showServos();
    panel_.feedback.say(statusLine(),
                        "Opened " + poseCount(poses_.size()) + " from " + displayName(path) + ".", false);
    return true;
}

void PosesWindow::askAboutLimp(GtkWindow* parent, GtkLabel* line, bool quitting,
                               std::function<void()> done) {
    // Fixed for the question and both answers, so that the answer acts on the servos the user was
    // shown. Both callers make sure that there is at least one.
    const std::vector<int> limp = madeLimp();
    const bool one = limp.size() == 1;
    question_.ask(
        parent, "Poses: confirm", "Stiffen " + servosNamed(limp) + " again?",
        Servos(limp) + (one ? " is" : " are") +
            " limp since the panel switched the torque off. Stiffened, each holds where it "
            "stands; left limp, a robot posed by hand may sag or fall.",
        {{"_Leave limp",
          [this, limp, line, done, quitting] {
              // The torque stays off and known as 0; only the question is settled. Closing the
              // window this way means that quitting later doesn't ask about the same servos.
              for (int id : limp)
                  facts_[id].madeLimp = false;
              const std::string words = Servos(limp) + " left limp (torque off), as asked.";
              panel_.feedback.say(line, words, false);
              // When quitting, the status line is about to go, so the words go to stderr as well.
              if (quitting)
                  fprintf(stderr, "servo-panel: %s\n", words.c_str());
              showServos();
              done();
          }},
         {"_Stiffen", [this, limp, line, done] { stiffen(limp, line, done); }}});
}

// Stops a play first, which does nothing if there is none, and hides the window at once or after
// the question about limp servos.
void PosesWindow::closeRequested() {
    stop();
    auto hide = [this] { gtk_widget_hide(widget("poseswindow")); };
    // A panel that isn't acting could not carry out a stiffening, so nothing is asked. An open
    // question is cancelled, or its answer could still start a play from a hidden window.
    if (madeLimp().empty() || !panel_.acting()) {
        question_.cancel();
        hide();
        return;
    }
    // Its words go to the main window's status line: this one hides.
    askAboutLimp(GTK_WINDOW(widget("poseswindow")), GTK_LABEL(widget("statusline")), false, hide);
}

// False means that there is nothing to ask: done is not called, and the caller goes on by itself.
// After true, done runs later, at once on "Leave limp" and after the stiffening job has ended on
// "Stiffen", so a caller must not quit before that.
bool PosesWindow::askBeforeQuitting(std::function<void()> done) {
    if (madeLimp().empty())
        return false;
    askAboutLimp(GTK_WINDOW(widget("window1")), GTK_LABEL(widget("statusline")), true,
                 std::move(done));
    return true;
}
