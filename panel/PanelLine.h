// The panel's way to the gateway's line: where its channels come from, the
// one job at a time that holds it (LineJob), the actions that wait for a
// job's unit of exchanges to end, and whether the line was lost. No GTK.
#ifndef SERVO_PANEL_PANELLINE_H
#define SERVO_PANEL_PANELLINE_H

#include <deque>
#include <functional>
#include <memory>

#include "DevCommUsb.h"

class LineJob;

class PanelLine {
public:
    // Makes a channel, not opened yet.
    using Opener = std::function<std::unique_ptr<DevComm>()>;

    // Channels on the gateway's line.
    PanelLine();
    // Channels from elsewhere: a test's, say.
    explicit PanelLine(Opener opener);

    // A channel for one action, opened; it waits a while for a line another
    // program holds, and holds none when that was not enough.
    std::unique_ptr<DevComm> openChannel();
    // A channel not opened yet, for a job that opens it step by step.
    std::unique_ptr<DevComm> newChannel() { return opener_(); }

    // Runs an action that takes the line in one go (a button's): now, or,
    // while a job is in the middle of a unit of exchanges that go out
    // together, once the unit is over, in the order asked. A job between
    // units gives the line back for it first.
    void whenFree(std::function<void()> action);
    // Stops every job at once, giving its channel back.
    void cancelJobs();

    // A channel found the line unusable, and has been given back. The first
    // loss is the one kept.
    void noteLost(const LineLoss& loss);
    // Why the line was lost, or nullptr while it was not.
    const LineLoss* lost() const { return lost_ ? &loss_ : nullptr; }

private:
    friend class LineJob;

    void enqueue(LineJob& job);
    void remove(LineJob& job);
    // A job ended: the actions that waited come in, then the next job.
    void afterJob();
    bool jobsWaiting() const { return !queue_.empty(); }
    // The holder, between two units, lets the next job in and waits behind
    // the others for its own next turn.
    void passOn(LineJob& job);
    bool actionsWaiting() const { return !waiting_.empty(); }
    void runWaiting();

    Opener opener_;
    LineJob* holder_ = nullptr;       // the job that holds the line
    std::deque<LineJob*> queue_;      // jobs waiting for it
    std::deque<std::function<void()>> waiting_;  // actions waiting for a unit's end
    bool lost_ = false;
    LineLoss loss_;
};

#endif
