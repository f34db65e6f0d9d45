// The Servos window's control table of the servo picked: every register
// read as a job on the line, shown with what it means, and the editor
// beside it, whose writes (RegisterWrites) show here what they read back.
#ifndef SERVO_PANEL_SERVOTABLE_H
#define SERVO_PANEL_SERVOTABLE_H

#include <gtk/gtk.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ControlTable.h"
#include "ServosText.h"
#include "TableRead.h"

class ActionFeedback;
class Panel;
class ServoRequests;
class ServosWindow;

class ServoTable : private TableRead::Listener {
public:
    ServoTable(Panel& panel, ServosWindow& window);
    ~ServoTable() override;

    // The table's columns and rows, once the window is built.
    void build(GtkTreeView* view);
    // Servo id (model: what the scan read, -1 when unknown), read afresh.
    void show(int id, int model);
    // No servo picked: an empty table, nothing to write.
    void clear();
    void refresh();
    // The read under way given up.
    void cancel();
    int servo() const { return id_; }
    bool reading() const { return read_.running(); }

    void rowPicked();

    // What the writes need of the table: the row picked in it (-1 for
    // none), the value shown at address, what the model and mode make of a
    // value, and a register written and read back: row's value now, and the
    // servo's id after it (a new one, after a write of its id).
    int pickedRow() const;
    int valueAt(int address) const;
    RegisterContext context() const;
    void written(size_t row, int value, int id);

private:
    ServoTable(const ServoTable&) = delete;
    ServoTable& operator=(const ServoTable&) = delete;

    void setValue(size_t row, int value);
    void forget();
    // A read's values are shown a few times a second, not at every step:
    // each showing redraws the window, which costs more than an exchange.
    void showLater(size_t row);
    static gboolean onShow(gpointer self);
    void showRead();
    void showHeading();
    void showEditor();
    void setSensitive(const char* id, bool sensitive);
    static void renderCell(GtkTreeViewColumn* column, GtkCellRenderer* cell, GtkTreeModel* model,
                           GtkTreeIter* iter, gpointer self);

    // The read's listener.
    RequestLog& log() override;
    void stepStarts() override;
    void stepEnds() override;
    void registerRead(size_t row, int value) override;
    void ended(LineJob::Outcome outcome) override;

    Panel& panel_;
    ServosWindow& window_;
    TableRead read_;
    std::unique_ptr<ActionFeedback> readLog_;  // while a read runs
    std::string readWords_;
    GtkListStore* rows_ = nullptr;
    std::vector<int> values_;  // a row's value; notRead before its first read
    std::vector<bool> unshown_;  // rows read since the last showing
    std::vector<std::string> unread_;  // registers the read under way got no reply for
    guint showing_ = 0;
    int id_ = -1;              // the servo shown, or -1
    int model_ = -1;           // as the scan read it
};

#endif
