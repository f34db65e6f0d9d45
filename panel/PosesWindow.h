// The Poses window: a robot taught by hand and played back. Its servos go
// limp and stiff again (Torque off), their positions are kept as poses in
// a list the user edits in place, the list plays (PosePlay) once or in a
// loop and stops at once, and it is saved to and opened from a text file
// (PoseFile). It opens from the main window, is not modal, and closing it
// only hides it, once a play is stopped and servos the panel made limp are
// seen to.
#ifndef SERVO_PANEL_POSESWINDOW_H
#define SERVO_PANEL_POSESWINDOW_H

#include <gtk/gtk.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "PosePlay.h"
#include "Poses.h"
#include "Question.h"

class ActionJob;
class Panel;

class PosesWindow : private PosePlay::Listener {
public:
    explicit PosesWindow(Panel& panel);
    ~PosesWindow() override;

    void open();
    // The window's close request: a play stopped, and where the panel made
    // servos limp the user asked what becomes of them; hidden then.
    void closeRequested();

    void torqueToggled();
    void capture();
    void deletePicked();
    // The picked poses a place up (-1) or down (1).
    void movePicked(int by);
    void playPressed();
    void loopToggled();
    // Stops a play at once, and servos a play left moving.
    void stop();
    void save(GtkWindow* parent);
    void openPressed(GtkWindow* parent);
    // The file at path read in place of the list; false, with the reason
    // in the status line and nothing kept, when it does not read.
    bool openFile(const std::string& path);

    // Plans the stop of the servos a play left moving on job (the panel's
    // own stop when the line is lost).
    void stopPlay(ActionJob& job) { play_.stop(job); }
    bool playing() const { return play_.running(); }
    // Before the panel quits: where the panel made servos limp, the user is
    // asked whether to stiffen them again or leave them limp, and done runs
    // once that is seen to (not at all when the user cancels). false, and
    // done not called, when there is nothing to ask.
    bool askBeforeQuitting(std::function<void()> done);

    GtkWidget* widget(const char* id) const;
    GtkLabel* statusLine() const { return GTK_LABEL(widget("posesstatus")); }
    const std::vector<Pose>& poses() const { return poses_; }

private:
    PosesWindow(const PosesWindow&) = delete;
    PosesWindow& operator=(const PosesWindow&) = delete;

    // What the window knows of a servo.
    struct Facts {
        AngleLimits limits;
        int torque = -1;        // Torque Enable as last read, -1 unknown
        bool madeLimp = false;  // limp since the panel switched its torque off
    };

    void build();
    std::vector<int> scanServos() const;
    void takeServos();
    void rebuildColumns();
    void showRow(size_t pose);
    void showList();
    void showServos();
    void showTorqueToggle();
    void setSensitivity();
    std::vector<size_t> picked() const;
    void pick(const std::vector<size_t>& rows);
    std::vector<int> limpServos() const;
    std::vector<int> madeLimp() const;

    void readTorque();
    void stiffen(const std::vector<int>& servos, GtkLabel* statusLine,
                 std::function<void()> then = nullptr);
    void goLimp();
    // Asks what becomes of the servos the panel made limp, over parent, its
    // words in statusLine (and on standard error when the panel quits);
    // then runs done, unless the user cancels.
    void askAboutLimp(GtkWindow* parent, GtkLabel* statusLine, bool quitting,
                      std::function<void()> done);
    void startPlay(const std::vector<size_t>& rows, const std::vector<int>& mayTurnOn);

    void edited(int column, const char* path, const char* text);
    static void onEdited(GtkCellRendererText* cell, gchar* path, gchar* text, gpointer self);
    static void onEditingStarted(GtkCellRenderer* cell, GtkCellEditable* editable, gchar* path,
                                 gpointer self);
    static void onPicked(GtkTreeSelection* selection, gpointer self);

    // The play's listener.
    void posePlaying(size_t pose) override;
    void torqueOn(const std::vector<int>& servos) override;
    void playEnded(const PosePlay::Ending& ending) override;

    Panel& panel_;
    PosePlay play_;
    Question question_;
    std::vector<int> servos_;       // the list's, in the order of its columns
    std::map<int, Facts> facts_;    // by id
    std::vector<Pose> poses_;
    std::vector<size_t> playRows_;  // the rows the play plays, in order
    size_t marked_ = SIZE_MAX;      // the row shown as playing
    std::string folder_;            // where the last save or opening went
    GtkListStore* store_ = nullptr;
    bool settingToggle_ = false;    // the toggle set to what the servos are, not clicked
};

#endif
