// The Servos window's control table of the servo picked: every register
// read as a job on the line, shown with what it means, and the editor
// beside it that writes one register and reads it back; and the servo's
// factory reset. Questions that need an answer first (an EEPROM register,
// a reset) are message dialogs that the main loop keeps running under.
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
    // The read under way, and any question open, given up.
    void cancel();
    int servo() const { return id_; }
    bool reading() const { return read_.running(); }

    void rowPicked();
    void writePressed();
    void resetPressed();

private:
    ServoTable(const ServoTable&) = delete;
    ServoTable& operator=(const ServoTable&) = delete;

    RegisterContext context() const;
    // The row picked in the table, or -1.
    int pickedRow() const;
    int valueAt(int address) const;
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

    // Asks the question; answered yes, the action runs then.
    void ask(const std::string& primary, const std::string& secondary, const char* yes,
             std::function<void()> action);
    static void onAnswer(GtkDialog* dialog, gint response, gpointer self);
    bool idFree(ServoRequests& requests, ActionFeedback& log, int id);
    void write(int id, size_t row, int value);
    void written(ActionFeedback& log, int id, size_t row, int value, bool written, int back);
    void reset(int id);
    bool clashesAtOne(int id) const;
    std::string clashWarning(int id) const;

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
    GtkWidget* question_ = nullptr;  // the question open, if any
    std::function<void()> answeredYes_;
};

#endif
