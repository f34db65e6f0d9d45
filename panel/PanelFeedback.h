// What the window tells the user about the actions: the status line after
// each action, each servo's alarms after every reply, a busy cursor while an
// action runs, and a message before the panel closes on a lost line. It
// hears the layers through the one reporting path, never standard error.
//
// Until installPanelFeedback has run, everything here is silent, so the
// handlers also run without a window (test harnesses call them directly).
#ifndef SERVO_PANEL_PANELFEEDBACK_H
#define SERVO_PANEL_PANELFEEDBACK_H

#include <gtk/gtk.h>

#include <string>

#include "ActionLog.h"

// The labels the feedback writes, by id: every layout must have them.
extern const char* const feedbackLabelIds[];

// Finds the labels in builder, loads the panel's style sheet and installs
// the listener. Returns "" or what is wrong with the layout, in a few words.
std::string installPanelFeedback(GtkBuilder* builder, GtkWidget* window);

// What stops a turning servo before the panel closes on a lost line.
void setStopBeforeClosing(void (*stop)());

// True once the line is lost and the message is up: nothing may start then.
bool panelClosing();

// One action, from before its first request to its last word in the status
// line. A scope opened while another is open (a hold-to-turn stop inside a
// press) adds its requests to the outer one, whose words count.
class ActionFeedback {
public:
    ActionFeedback();
    // An action nobody clicked for (a live view refresh): no busy cursor,
    // and input made meanwhile is kept, as it was meant for the window. It
    // writes the status line only when its words differ from *lastWords,
    // those of the previous such action (kept there), so that the outcome
    // of a click stays readable while refreshes go on.
    explicit ActionFeedback(std::string* lastWords);
    ~ActionFeedback();

    // A request is about to go to servo (0: both, in one frame).
    void request(int servo);
    // Whether the last request is known to have failed (see ActionLog).
    bool lastRequestFailed() const;
    // Whether the gateway answered any request so far (see ActionLog).
    bool gatewayAnswered() const;

    // What the status line says when nothing went wrong.
    void succeeded(const std::string& text) { success_ = text; }
    // Added after the problems when something did.
    void afterProblems(const std::string& text) { afterwards_ = text; }

    // A report heard while this is the outermost action (the listener's).
    void hear(const Report& report);

private:
    ActionFeedback(const ActionFeedback&) = delete;
    ActionFeedback& operator=(const ActionFeedback&) = delete;

    ActionFeedback* outer_;
    ActionLog log_;
    std::string success_;
    std::string afterwards_;
    std::string* lastWords_ = nullptr;  // set for an action nobody clicked for
};

#endif
