// What the window tells the user about the actions: the status line after
// each action, each servo's alarms after every reply, and the message the
// panel closes with when the line is lost.
// It hears the layers as an observer of the panel's line, never through
// standard error.
//
// Until install has run, everything here is silent, so the handlers also
// run without a window (test harnesses call them directly).
#ifndef SERVO_PANEL_PANELFEEDBACK_H
#define SERVO_PANEL_PANELFEEDBACK_H

#include <gtk/gtk.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ActionLog.h"
#include "DevCommUsb.h"
#include "ServoRequests.h"

class ActionFeedback;

class PanelFeedback : public LineObserver {
public:
    // told: the panel's line's observers, which it joins once installed and
    // which its own reports go through.
    explicit PanelFeedback(LineObservers& told) : told_(told) {}
    ~PanelFeedback() override;

    // Finds the labels in builder, loads the panel's style sheet and starts
    // listening. Returns "" or what is wrong with the layout, in a few words.
    std::string install(GtkBuilder* builder, GtkWidget* window);

    // Where the panel's own reports go: standard error, then every observer.
    LineObservers& told() { return told_; }

    // From now on the panel closes: nothing may start, and no action's words
    // reach the status line.
    void beginClosing() { closing_ = true; }
    bool closing() const { return closing_; }

    // The message about a lost line, with a hint for its likely cause;
    // closed is called when the user closes it. Without a window, at once.
    void showLostLine(const LineLoss& loss, std::function<void()> closed);

    void reported(const Report& report) override;

    // Words of the panel's own in a status line (the main window's, or
    // another window's), set apart as a problem when problem is set.
    void say(GtkLabel* line, const std::string& text, bool problem,
             const std::string& tooltip = "");
    // How an action under way goes, in its status line (the main window's
    // when line is nullptr).
    void sayProgress(GtkLabel* line, const std::string& text);

private:
    friend class ActionFeedback;

    void showStatus(GtkLabel* line, const std::string& text, const std::string& tooltip,
                    bool problem);
    // An action's words, its problems and what to check next in the tooltip.
    void showOutcome(GtkLabel* line, const std::string& text, const ActionLog& log);
    void showAlarms(int servo, int status);
    static void onMessageClosed(GtkDialog* dialog, gint response, gpointer self);

    LineObservers& told_;
    GtkWidget* window_ = nullptr;
    GtkLabel* statusLine_ = nullptr;
    std::vector<GtkLabel*> alarms_;  // a label per servo column
    ActionFeedback* current_ = nullptr;  // the outermost action that runs, if any
    bool closing_ = false;
    std::function<void()> messageClosed_;
    // How many clicks' outcomes each status line has shown.
    std::map<GtkLabel*, unsigned long> clicksSpoken_;
};

// One action, from before its first request to its last word in the status
// line. A scope opened while another is open adds its requests to the outer
// one, whose words count. An action that lost the line leaves the status
// line to the message about it.
class ActionFeedback : public RequestLog {
public:
    // Words said in one go, outside any job: it hears the layers from now
    // until it goes. Its words go to statusLine, or to the main window's
    // when none is given.
    explicit ActionFeedback(PanelFeedback& window, GtkLabel* statusLine = nullptr);
    // An action done in steps from the main loop, a job on the line: it
    // hears the layers only between listen() and unlisten() (around each
    // step), so other actions may come in between. With lastWords (an
    // action nobody clicked for: a live view refresh) it writes the status
    // line only when its words differ from *lastWords, those of the
    // previous such action (kept there), so that the outcome of a click
    // stays readable while refreshes go on.
    ActionFeedback(PanelFeedback& window, std::string* lastWords, GtkLabel* statusLine = nullptr);
    ~ActionFeedback() override;

    void listen();
    void unlisten();
    void stepStarts() override { listen(); }
    void stepEnds() override { unlisten(); }
    // A click's words come next: a job nobody clicked for that is asked for
    // from here on may have its own words after them.
    void jobEnds() override;
    // Given up before its end: it says nothing.
    void giveUp() { givenUp_ = true; }

    void request(int servo) override;
    void probe(int servo) override;
    bool lastRequestFailed() const override;
    bool lastRequestAnswered() const override;
    // Whether the gateway answered any request so far (see ActionLog).
    bool gatewayAnswered() const;

    void succeeded(const std::string& text) override { success_ = text; }
    // Added after the problems when something did.
    void afterProblems(const std::string& text) { afterwards_ = text; }
    // A problem the panel found itself (it would not do what was asked, or
    // a servo did not take what it was sent), in the status line and on
    // standard error.
    void problem(const std::string& sentence);

    // A report heard while this is the outermost action (the listener's).
    void hear(const Report& report);

private:
    ActionFeedback(const ActionFeedback&) = delete;
    ActionFeedback& operator=(const ActionFeedback&) = delete;

    PanelFeedback& window_;
    ActionFeedback* outer_;
    ActionLog log_;
    std::string success_;
    std::string afterwards_;
    std::string* lastWords_ = nullptr;  // set for an action nobody clicked for
    GtkLabel* statusLine_;
    unsigned long clicksBefore_ = 0;  // the clicks its status line had told of when it began
    bool counted_ = false;            // a click's words, counted as they come
    bool givenUp_ = false;
};

#endif
