// Work of many exchanges, run from the main loop one step at a time so that
// the window answers and redraws between them: the line opened (one try for
// another program's lock per step), one exchange per step, the line closed.
// GLib only, no GTK.
//
// A job holds one channel and one client for its whole life, and one job at
// a time holds the line, in the order they asked for it. Another job that
// waits for the line gets it at the end of the unit of exchanges the holder
// is in (a button's action is one unit, and so is the live view's refresh,
// so that no action splits a sample): the holder gives the line back for
// it, and opens it again for its next unit. Jobs of several units take
// turns, a unit each, so a long one (a scan) holds back no other.
#ifndef SERVO_PANEL_LINEJOB_H
#define SERVO_PANEL_LINEJOB_H

#include <glib.h>

#include <memory>
#include <optional>
#include <string>

#include "DxComm.h"
#include "PanelLine.h"

class LineJob {
public:
    enum class Outcome {
        DONE,       // every exchange went out, and the line was given back
        CANCELLED,  // stopped before the end; the line given back at once
        LINE_BUSY,  // another program kept the line: nothing was sent
        LINE_LOST,  // the line could not be used; the line's loss is noted
    };

    // What a job does. Its steps call exchange with 0 to exchanges() - 1.
    class Work {
    public:
        virtual ~Work() {}
        virtual int exchanges() const = 0;
        // Step index: at most one exchange on dx.
        virtual void exchange(int index, DxComm& dx) = 0;
        // Whether step index ends a unit of steps that go out together: an
        // action asked for meanwhile comes in only after it. One unit
        // unless said otherwise.
        virtual bool unitEnds(int index) const { return index + 1 == exchanges(); }
        // Around every step, the opening and the closing too.
        virtual void stepStarts() {}
        virtual void stepEnds() {}
        // The job is over; it may be started again from here.
        virtual void ended(Outcome outcome) = 0;
        // What the job is, in a few words ("Telemetry", "Scan"), and what it
        // does while it runs, in the status line's ("Reading telemetry").
        virtual std::string label() const = 0;
        virtual std::string doing() const = 0;
    };

    LineJob(PanelLine& line, Work& work);
    // Gives the channel back; work hears nothing more.
    ~LineJob();

    // The first step comes from the main loop, once no other job holds the
    // line; first: ahead of the jobs that wait for it, and each step ahead
    // of the window's layout and drawing.
    void start(bool first = false);
    // Stops at once: the channel goes back, work hears CANCELLED.
    void cancel();

    bool running() const { return running_; }
    // Between the first and the last step of a unit of exchanges.
    bool inUnit() const { return inUnit_; }
    // How far it has got: exchanges done, of work.exchanges().
    int done() const { return next_; }
    int planned() const { return work_.exchanges(); }
    std::string label() const { return work_.label(); }
    std::string doing() const { return work_.doing(); }
    // Tries another program's lock, step after step.
    bool waitingForLock() const { return channel_ && !channel_->isOpen() && running_; }
    // When it last got the line, in GLib's monotonic microseconds (0: never).
    gint64 turnStarted() const { return turnStarted_; }

private:
    friend class PanelLine;

    LineJob(const LineJob&) = delete;
    LineJob& operator=(const LineJob&) = delete;

    // Called by the line when it is this job's turn.
    void begin();
    // Gives the line back between two units.
    void yieldLine();

    static gboolean onStep(gpointer self);
    void step();
    // Each an outcome when the job ends there.
    std::optional<Outcome> openStep();
    std::optional<Outcome> exchangeStep();
    guint listenOut(std::optional<Outcome>& end);
    void finish(Outcome outcome);
    void schedule(guint delayMs);
    void unschedule();
    void release();

    PanelLine& line_;
    Work& work_;
    std::unique_ptr<DevComm> channel_;
    std::unique_ptr<DxComm> dx_;
    guint source_ = 0;
    guint delay_ = 0;  // before the next step, in ms
    int priority_ = 0;  // of its steps on the main loop
    bool running_ = false;
    bool inUnit_ = false;
    int next_ = 0;  // the next exchange
    gint64 turnStarted_ = 0;
};

#endif
