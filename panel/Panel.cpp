// The panel's one object, how its actions go to the line as jobs, how it
// quits, and how a hold-to-turn follows the window: the press and release that start and
// end it, and the signals that end it when the release cannot come.
#include "Panel.h"

#include <optional>

#include "ControlTable.h"
#include "DevicePath.h"
#include "EntryText.h"

Panel::Panel(GtkBuilder* builder) : Panel(builder, nullptr) {}

Panel::Panel(GtkBuilder* builder, PanelLine::Opener opener)
    : builderG(builder),
      line(std::move(opener)),
      feedback(line.observers()),
      live(*this),
      servos(*this),
      poses(*this),
      lineWatch(gatewayDevicePath),
      progress_(line, feedback) {}

Panel::~Panel() {
    unwatchHold();
    // The actions' words would go to a window that is going.
    line.cancelJobs();
}

std::unique_ptr<ActionJob> Panel::action(const std::string& label, const std::string& doing,
                                         GtkLabel* statusLine) {
    return std::make_unique<ActionJob>(
        line, label, doing, std::make_unique<ActionFeedback>(feedback, nullptr, statusLine));
}

ActionFeedback& Panel::wordsOf(ActionJob& job) { return static_cast<ActionFeedback&>(job.log()); }

void Panel::run(std::unique_ptr<ActionJob> job, GtkLabel* statusLine) {
    follow(*job, statusLine);
    line.run(std::move(job));
}

void Panel::runFirst(std::unique_ptr<ActionJob> job, GtkLabel* statusLine) {
    follow(*job, statusLine);
    line.runFirst(std::move(job));
}

void Panel::follow(ActionJob& job, GtkLabel* statusLine) {
    const LineJob& lineJob = job.job();
    ActionFeedback& words = wordsOf(job);
    job.whenEnded([this, &lineJob, &words](LineJob::Outcome outcome) {
        progress_.ended(lineJob);
        // Given up before its end (the window closes): it says nothing.
        if (outcome == LineJob::Outcome::CANCELLED)
            words.giveUp();
        closeIfLineLost();
        if (quitting_ && line.idle() && gtk_main_level() > 0)
            gtk_main_quit();
    });
    progress_.follow(lineJob, statusLine);
}

void Panel::closeIfLineLost() {
    const LineLoss* loss = line.lost();
    if (!loss || closing())
        return;
    feedback.beginClosing();
    line.cancelJobs();
    const LineLoss lost = *loss;
    // The servo hold-to-turn keeps turning is stopped first, where the line
    // still lets it; the message comes after.
    std::unique_ptr<ActionJob> stop = action("Stop", "Stopping the servo");
    hold_.stop(*stop);
    poses.stopPlay(*stop);
    followHold(nullptr, HeldBy::POINTER);
    stop->whenEnded([this, lost](LineJob::Outcome) {
        feedback.showLostLine(lost, [this] {
            exitStatus_ = 1;
            if (gtk_main_level() > 0)
                gtk_main_quit();
        });
    });
    line.run(std::move(stop));
}

void Panel::quit() {
    if (closing() || quitting_)
        return;  // the message about the lost line ends the panel
    if (!poses.askBeforeQuitting([this] { quitNow(); }))
        quitNow();
}

void Panel::quitNow() {
    quitting_ = true;
    // A servo left turning, or moving to a pose, would go on after the
    // panel has gone: it is stopped, and everything else under way given up
    // for it.
    line.cancelJobs();
    stopHold();
    poses.stop();
    if (line.idle() && gtk_main_level() > 0)
        gtk_main_quit();
}

void Panel::pressHold(const ServoColumn& column, GtkWidget* button, GtkEntry* speedEntry,
                      HeldBy by) {
    std::optional<int> speed;
    sayAtOnce(nullptr, [&](ActionFeedback&) {
        speed = numberIn(speedEntry, column.servo, ax::MOVING_SPEED, line.observers());
    });
    if (!speed)
        return;
    const int servo = column.servo;
    std::unique_ptr<ActionJob> job = action("Hold to turn servo " + std::to_string(servo),
                                            "Turning servo " + std::to_string(servo));
    const int turning = *speed;
    job->planWith([this, servo, turning](ActionJob& j) { hold_.press(j, servo, turning); });
    job->whenEnded([this, button, by](LineJob::Outcome) { followHold(button, by); });
    run(std::move(job));
}

void Panel::releaseHold(const ServoColumn& column) {
    const int servo = column.servo;
    std::unique_ptr<ActionJob> job = action("Release of servo " + std::to_string(servo),
                                            "Stopping servo " + std::to_string(servo));
    job->planWith([this, servo](ActionJob& j) { hold_.release(j, servo); });
    job->whenEnded([this](LineJob::Outcome) { followHold(nullptr, HeldBy::POINTER); });
    run(std::move(job));
}

void Panel::stopHold() {
    std::unique_ptr<ActionJob> job = action("Stop", "Stopping the servo");
    job->planWith([this](ActionJob& j) { hold_.stop(j); });
    job->whenEnded([this](LineJob::Outcome) { followHold(nullptr, HeldBy::POINTER); });
    run(std::move(job));
}

// The key repeats while held; only its first press counts.
bool Panel::holdKey(const ServoColumn& column, GtkWidget* button, GdkEvent* event,
                    GtkEntry* speedEntry) {
    const guint key = event->key.keyval;
    if (key != GDK_KEY_space && key != GDK_KEY_KP_Space)
        return false;  // Tab and the rest go on as usual
    if (event->type == GDK_KEY_RELEASE) {
        keyDown_ = false;
        releaseHold(column);
    } else if (!keyDown_) {
        keyDown_ = true;
        pressHold(column, button, speedEntry, HeldBy::KEY);
    }
    return true;
}

gboolean Panel::onHoldInterrupted(GtkWidget*, GdkEvent*, gpointer self) {
    static_cast<Panel*>(self)->stopHold();
    return FALSE;
}

// Minimised without being unmapped, as some window managers do.
gboolean Panel::onWindowState(GtkWidget*, GdkEventWindowState* event, gpointer self) {
    const int hidden = GDK_WINDOW_STATE_ICONIFIED | GDK_WINDOW_STATE_WITHDRAWN;
    if (event->changed_mask & event->new_window_state & hidden)
        static_cast<Panel*>(self)->stopHold();
    return FALSE;
}

// The release never comes when the window goes away or another grab takes
// the pointer from the button: while a servo turns, those stop it too. The
// signals follow the servo that turns, from its button (button: the one
// just pressed, if any).
void Panel::followHold(GtkWidget* button, HeldBy by) {
    const int turning = hold_.turning();
    if (turning == watchedServo_)
        return;
    if (watchedServo_) {
        // It stopped: the key's release may go to another widget now.
        unwatchHold();
        keyDown_ = false;
    }
    if (!turning)
        return;
    watchedServo_ = turning;
    if (!button)
        return;
    watched_[0] = {button, g_signal_connect(button, "grab-broken-event",
                                            G_CALLBACK(onHoldInterrupted), this)};
    if (by == HeldBy::KEY)
        watched_[3] = {button, g_signal_connect(button, "focus-out-event",
                                                G_CALLBACK(onHoldInterrupted), this)};
    GtkWidget* window = gtk_widget_get_toplevel(button);
    if (!gtk_widget_is_toplevel(window))
        return;
    watched_[1] = {window, g_signal_connect(window, "unmap-event",
                                            G_CALLBACK(onHoldInterrupted), this)};
    watched_[2] = {window, g_signal_connect(window, "window-state-event",
                                            G_CALLBACK(onWindowState), this)};
}

void Panel::unwatchHold() {
    for (Watch& w : watched_) {
        if (w.widget && g_signal_handler_is_connected(w.widget, w.handler))
            g_signal_handler_disconnect(w.widget, w.handler);
        w = Watch{};
    }
    watchedServo_ = 0;
}
