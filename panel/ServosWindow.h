// The Servos window: a scan of the bus, the list of the servos that
// answered, and the control table of the one picked (ServoTable). It opens
// from the main window, is not modal, and closing it only hides it.
#ifndef SERVO_PANEL_SERVOSWINDOW_H
#define SERVO_PANEL_SERVOSWINDOW_H

#include <gtk/gtk.h>

#include <memory>
#include <string>
#include <vector>

#include "LiveView.h"
#include "ServoScan.h"
#include "RegisterWrites.h"
#include "ServoTable.h"

class ActionFeedback;
class Panel;

class ServosWindow : private ServoScan::Listener {
public:
    explicit ServosWindow(Panel& panel);
    ~ServosWindow() override;

    void open();
    // Hidden; the scan and the table read under way are given up.
    void close();
    // Starts a scan, or stops the one under way.
    void scanPressed();
    void stopScan();
    void servoPicked();
    bool scanning() const { return scan_.running(); }

    GtkWidget* widget(const char* id) const;
    GtkLabel* statusLine() const { return GTK_LABEL(widget("servosstatus")); }

    // Servo id answers as newId now: its row follows, the selection with it.
    void renumbered(int id, int newId);
    // Servo id was reset: the ids in answering are the ones that answer now
    // (id 1 where it came back, id itself where it kept it). Rows follow,
    // and the selection goes to where the servo answers.
    void afterReset(int id, const std::vector<FoundServo>& answering);
    // Whether the list holds a row for id.
    bool lists(int id) const;
    // The servos the last scan found, as the list holds them now (a new id
    // or a reset followed), in the order of their ids; servos 1 and 2
    // before any scan has ended.
    std::vector<int> servoIds() const;
    bool scanned() const { return scanned_; }

    ServoTable table;
    RegisterWrites writes;

private:
    ServosWindow(const ServosWindow&) = delete;
    ServosWindow& operator=(const ServosWindow&) = delete;

    void build();
    void showScanning(bool scanning);
    // The scan's progress is shown a few times a second: each showing
    // redraws the window, which costs more than an exchange.
    static gboolean onProgress(gpointer self);
    void showProgress();
    bool rowOf(int id, GtkTreeIter* iter) const;
    void putRow(const FoundServo& servo);
    void removeRow(GtkTreeIter* iter);
    void select(int id);

    // The scan's listener.
    RequestLog& log() override;
    void stepStarts() override;
    void stepEnds() override;
    void asking(int id) override;
    void found(const FoundServo& servo) override;
    void ended(LineJob::Outcome outcome) override;

    Panel& panel_;
    ServoScan scan_;
    std::unique_ptr<ActionFeedback> scanLog_;  // while a scan runs
    std::string scanWords_;
    int asked_ = -1;       // the id asked last
    guint progress_ = 0;   // the next showing of the progress
    bool removing_ = false;  // a row goes: the selection GTK moves is not a pick
    bool scanned_ = false;   // a scan has ended, stopped or not
    GtkListStore* servos_ = nullptr;  // made with the list's columns, on first opening
};

#endif
