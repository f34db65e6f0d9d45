// The panel: everything the window's handlers work with, in one object that
// main owns. The C callbacks GTK calls reach it through Panel::current().
#ifndef SERVO_PANEL_PANEL_H
#define SERVO_PANEL_PANEL_H

#include <gtk/gtk.h>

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
    Panel(GtkBuilder* builder, PanelLine line);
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
    // channel back: a servo that hold-to-turn keeps turning is stopped, where
    // the line still lets it; then the message, and when it is closed the
    // main loop ends with status 1. Nothing starts from then on.
    void closeIfLineLost();

    // The actions behind the buttons, one body each, with the servo's column
    // as data. Each takes the line in one go; while the live view's refresh
    // is under way it comes in as soon as the refresh is over.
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

    // Runs an action once the line is free of a job's unit of exchanges
    // (at once, mostly); then, if it lost the line, the panel closes.
    template <typename Body>
    void act(Body body) {
        line.whenFree([this, body] {
            if (closing())
                return;
            body();
            closeIfLineLost();
        });
    }

private:
    Panel(const Panel&) = delete;
    Panel& operator=(const Panel&) = delete;

    void writeFromEntry(const ServoColumn& column, int address, GtkEntry* entry,
                        const char* what);
    // Keeps the signals that end a hold connected while a servo turns.
    void followHold(GtkWidget* button, HeldBy by);
    void unwatchHold();

    struct Watch {
        GtkWidget* widget = nullptr;
        gulong handler = 0;
    };

    HoldToTurn hold_;
    int watchedServo_ = 0;  // the servo whose hold the signals below end
    Watch watched_[4];
    bool keyDown_ = false;      // Space is held on a hold-to-turn button
    bool settingBack_ = false;  // an LED toggle goes back after a failed write
    int exitStatus_ = 0;
};

#endif
