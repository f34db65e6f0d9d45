// The panel's way to the gateway's line: where its channels come from, the
// jobs that take turns on it (LineJob), one at a time and in the order they
// asked, the one-shot actions it keeps until they have ended, and whether
// the line was lost. No GTK.
#ifndef SERVO_PANEL_PANELLINE_H
#define SERVO_PANEL_PANELLINE_H

#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "DevCommUsb.h"

class ActionJob;
class LineJob;

class PanelLine {
public:
    // Makes a channel, not opened yet.
    using Opener = std::function<std::unique_ptr<DevComm>()>;

    // Channels from opener (a test's, say), or on the gateway's line.
    explicit PanelLine(Opener opener = nullptr);
    ~PanelLine();

    // A channel not opened yet, for a job that opens it step by step; it
    // tells what it sees to the line's observers.
    std::unique_ptr<DevComm> newChannel();
    // Who hears every exchange, late reply and report of the line's
    // channels (the window's feedback, a monitor); the panel's own reports
    // go there too.
    LineObservers& observers() { return observers_; }

    // Queues a button's action behind whatever holds or waits for the line,
    // and keeps it until it has ended.
    void run(std::unique_ptr<ActionJob> action);
    // The same ahead of every job that waits, for what must not wait its
    // turn (a stop): it runs as soon as the holder's unit is over, or at
    // once when none holds the line, and ahead of the window's drawing.
    void runFirst(std::unique_ptr<ActionJob> action);
    // Stops every job at once, giving its channel back; actions that waited
    // are dropped.
    void cancelJobs();

    // No job holds the line or waits for it.
    bool idle() const { return !holder_ && queue_.empty(); }
    // The job that holds the line, and those that wait for it, in order.
    const LineJob* holder() const { return holder_; }
    const std::deque<LineJob*>& waiting() const { return queue_; }

    // A channel found the line unusable, and has been given back. The first
    // loss is the one kept.
    void noteLost(const LineLoss& loss);
    // Why the line was lost, or nullptr while it was not.
    const LineLoss* lost() const { return lost_ ? &loss_ : nullptr; }

private:
    friend class LineJob;
    friend class ActionJob;

    PanelLine(const PanelLine&) = delete;
    PanelLine& operator=(const PanelLine&) = delete;

    void enqueue(LineJob& job, bool first = false);
    void remove(LineJob& job);
    // A job ended: the next one gets the line.
    void afterJob();
    bool jobsWaiting() const { return !queue_.empty(); }
    // The holder, between two units, lets the next job in and waits behind
    // the others for its own next turn.
    void passOn(LineJob& job);
    // An action that has ended goes once the main loop is back.
    void retire(ActionJob& action);
    static int onRetire(void* self);

    Opener opener_;
    LineObservers observers_;
    LineJob* holder_ = nullptr;       // the job that holds the line
    std::deque<LineJob*> queue_;      // jobs waiting for it
    std::vector<std::unique_ptr<ActionJob>> actions_;  // run and not ended
    std::vector<std::unique_ptr<ActionJob>> retired_;  // ended, not yet gone
    unsigned retiring_ = 0;
    bool lost_ = false;
    LineLoss loss_;
};

#endif
