// The panel's one object, and how a hold-to-turn follows the window: the
// press and release that start and end it, and the signals that end it when
// the release cannot come.
#include "Panel.h"

#include <optional>

#include "ControlTable.h"
#include "DevicePath.h"
#include "EntryText.h"

namespace {

// The panel GTK's callbacks reach: set while a panel exists.
Panel* thePanel = nullptr;

gboolean onHoldInterrupted(GtkWidget*, GdkEvent*, gpointer) {
    if (Panel* panel = Panel::current())
        panel->stopHold();
    return FALSE;
}

// Minimised without being unmapped, as some window managers do.
gboolean onWindowState(GtkWidget*, GdkEventWindowState* event, gpointer) {
    const int hidden = GDK_WINDOW_STATE_ICONIFIED | GDK_WINDOW_STATE_WITHDRAWN;
    Panel* panel = Panel::current();
    if (panel && (event->changed_mask & event->new_window_state & hidden))
        panel->stopHold();
    return FALSE;
}

}  // namespace

Panel::Panel(GtkBuilder* builder) : Panel(builder, PanelLine()) {}

Panel::Panel(GtkBuilder* builder, PanelLine line)
    : builderG(builder),
      line(std::move(line)),
      live(*this),
      servos(*this),
      lineWatch(gatewayDevicePath),
      hold_(this->line) {
    thePanel = this;
}

Panel::~Panel() {
    unwatchHold();
    if (thePanel == this)
        thePanel = nullptr;
}

Panel* Panel::current() { return thePanel; }

void Panel::closeIfLineLost() {
    const LineLoss* loss = line.lost();
    if (!loss || closing())
        return;
    feedback.beginClosing();
    line.cancelJobs();
    {
        ActionFeedback log(feedback);
        hold_.stop(log);
    }
    followHold(nullptr, HeldBy::POINTER);
    feedback.showLostLine(*loss, [this] {
        exitStatus_ = 1;
        if (gtk_main_level() > 0)
            gtk_main_quit();
    });
}

void Panel::pressHold(const ServoColumn& column, GtkWidget* button, GtkEntry* speedEntry,
                      HeldBy by) {
    act([this, &column, button, speedEntry, by] {
        ActionFeedback log(feedback);
        std::optional<int> speed = numberIn(speedEntry, column.servo, ax::MOVING_SPEED);
        if (!speed)
            return;
        hold_.press(log, column.servo, *speed);
        followHold(button, by);
    });
}

void Panel::releaseHold(const ServoColumn& column) {
    act([this, &column] {
        ActionFeedback log(feedback);
        hold_.release(log, column.servo);
        followHold(nullptr, HeldBy::POINTER);
    });
}

void Panel::stopHold() {
    act([this] {
        ActionFeedback log(feedback);
        hold_.stop(log);
        followHold(nullptr, HeldBy::POINTER);
    });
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
                                            G_CALLBACK(onHoldInterrupted), nullptr)};
    if (by == HeldBy::KEY)
        watched_[3] = {button, g_signal_connect(button, "focus-out-event",
                                                G_CALLBACK(onHoldInterrupted), nullptr)};
    GtkWidget* window = gtk_widget_get_toplevel(button);
    if (!gtk_widget_is_toplevel(window))
        return;
    watched_[1] = {window, g_signal_connect(window, "unmap-event",
                                            G_CALLBACK(onHoldInterrupted), nullptr)};
    watched_[2] = {window, g_signal_connect(window, "window-state-event",
                                            G_CALLBACK(onWindowState), nullptr)};
}

void Panel::unwatchHold() {
    for (Watch& w : watched_) {
        if (w.widget && g_signal_handler_is_connected(w.widget, w.handler))
            g_signal_handler_disconnect(w.widget, w.handler);
        w = Watch{};
    }
    watchedServo_ = 0;
}
