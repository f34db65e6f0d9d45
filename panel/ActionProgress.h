// What the status line says while a button's action is under way: how far
// an action of several exchanges has got ("Reading telemetry: 4 of 10."),
// and which clicks wait for their turn on the line. Shown a few times a
// second, once an action has taken long enough to be worth saying: a
// showing redraws the window, which costs more than an exchange.
#ifndef SERVO_PANEL_ACTIONPROGRESS_H
#define SERVO_PANEL_ACTIONPROGRESS_H

#include <gtk/gtk.h>

#include <string>
#include <vector>

class LineJob;
class PanelFeedback;
class PanelLine;

class ActionProgress {
public:
    ActionProgress(PanelLine& line, PanelFeedback& feedback) : line_(line), feedback_(feedback) {}
    ~ActionProgress();

    // A click's action, from the moment it is queued until it ends; its
    // words go to statusLine.
    void follow(const LineJob& job, GtkLabel* statusLine);
    void ended(const LineJob& job);

    // The words for the line as it stands, or "" while there is nothing to
    // say yet; and the status line they go to.
    std::string words(gint64 now, GtkLabel** statusLine) const;

private:
    ActionProgress(const ActionProgress&) = delete;
    ActionProgress& operator=(const ActionProgress&) = delete;

    struct Followed {
        const LineJob* job;
        GtkLabel* statusLine;
        gint64 queued;  // when it was clicked, in GLib's monotonic microseconds
    };
    const Followed* followed(const LineJob* job) const;
    static gboolean onTick(gpointer self);
    void tick();

    PanelLine& line_;
    PanelFeedback& feedback_;
    std::vector<Followed> followed_;
    guint source_ = 0;
};

#endif
