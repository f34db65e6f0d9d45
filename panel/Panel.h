// The panel: everything the window's handlers work with, in one object that
// main owns. The C callbacks GTK calls reach it through Panel::current().
#ifndef SERVO_PANEL_PANEL_H
#define SERVO_PANEL_PANEL_H

#include <gtk/gtk.h>

#include <memory>
#include <string>

#include "ActionJob.h"
#include "ActionProgress.h"
#include "HoldToTurn.h"
#include "LineWatch.h"
#include "LiveSamples.h"
#include "LiveView.h"
#include "PanelFeedback.h"
#include "PanelLine.h"
#include "ServoColumns.h"
#include "ServosWindow.h"

// How a hold began: the key's release goes wherever the focus is, so a hold
// by key also ends when the button loses the focus.
enum class HeldBy { POINTER, KEY };

class Panel {
public:
    // The builder holds the window's layout, or is about to; the panel keeps
    // it for the whole run. The line is the gateway's unless one is given.
    explicit Panel(GtkBuilder* builder);
    Panel(GtkBuilder* builder, PanelLine::Opener opener);
    ~Panel();

    // The panel the handlers act on, nullptr while there is none.
    static Panel* current();

    // The window's builder, loaded at start-up; the handlers find widgets in it.
    GtkBuilder* const builderG;
    PanelLine line;
    PanelFeedback feedback;
    LiveView live;
    ServosWindow servos;
    // The label that says what the gateway's line is, before any action.
    LineWatch lineWatch;

    // True once the line is lost and its message up: nothing starts then.
    bool closing() const { return feedback.closing(); }
    // What main returns once the main loop has ended: 1 after a lost line.
    int exitStatus() const { return exitStatus_; }

    // Once an action or the live view has found the line lost and given the
    // channel back: every job is stopped, a servo that hold-to-turn keeps
    // turning is stopped where the line still lets it; then the message, and
    // when it is closed the main loop ends with status 1. Nothing starts
    // from then on.
    void closeIfLineLost();
    // The window's close request: the jobs under way are given up, a servo
    // left turning is stopped, and the main loop ends once that is done.
    void quit();

    // The actions behind the buttons, one body each, with the servo's column
    // as data. Each is a job on the line, queued behind what holds it.
    void refreshTelemetry();
    void refreshSettings();
    void writeGoal(const ServoColumn& column, GtkEntry* entry);
    void writeSpeed(const ServoColumn& column, GtkEntry* entry);
    void switchLed(const ServoColumn& column, GtkToggleButton* toggle);
    void moveAll();
    void pressHold(const ServoColumn& column, GtkWidget* button, GtkEntry* speedEntry, HeldBy by);
    void releaseHold(const ServoColumn& column);
    // Space held on a hold-to-turn button turns the servo as a held pointer
    // button does; true when the key was one of those.
    bool holdKey(const ServoColumn& column, GtkWidget* button, GdkEvent* event,
                 GtkEntry* speedEntry);
    // Stops the servo that hold-to-turn keeps turning, exactly as releasing
    // its button does; nothing when none turns. For the cases where the
    // release never comes: the window unmapped or closed, the pointer grab
    // broken.
    void stopHold();

    // A register of servo written, or read back after a write, into the
    // Settings entry that shows it, if any: one written is marked as such.
    void showWritten(int servo, int address, int value, bool readBack);

    // A button's action, its words for the status line given (the main
    // window's when none is); see ActionJob. Its log is an ActionFeedback.
    std::unique_ptr<ActionJob> action(const std::string& label, const std::string& doing,
                                      GtkLabel* statusLine = nullptr);
    static ActionFeedback& wordsOf(ActionJob& job);
    // Queues it on the line, where it waits its turn; the status line says
    // so, and how it goes, once that takes a while.
    void run(std::unique_ptr<ActionJob> job, GtkLabel* statusLine = nullptr);
    // Words of the panel's own said in one go, outside any job (a number
    // refused before anything is sent, say): the layers' reports made
    // meanwhile go to the same status line.
    template <typename Body>
    void sayAtOnce(GtkLabel* statusLine, Body body) {
        ActionFeedback log(feedback, statusLine);
        body(log);
    }

private:
    Panel(const Panel&) = delete;
    Panel& operator=(const Panel&) = delete;

    void writeFromEntry(const ServoColumn& column, int address, GtkEntry* entry,
                        const std::string& what);
    // Keeps the signals that end a hold connected while a servo turns.
    void followHold(GtkWidget* button, HeldBy by);
    void unwatchHold();

    struct Watch {
        GtkWidget* widget = nullptr;
        gulong handler = 0;
    };

    HoldToTurn hold_;
    ActionProgress progress_;
    int watchedServo_ = 0;  // the servo whose hold the signals below end
    Watch watched_[4];
    bool keyDown_ = false;      // Space is held on a hold-to-turn button
    bool settingBack_ = false;  // an LED toggle goes back after a failed write
    bool quitting_ = false;
    int exitStatus_ = 0;
};

#endif
