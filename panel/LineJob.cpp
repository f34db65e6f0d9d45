#include "LineJob.h"

#include <algorithm>
#include <chrono>
#include <optional>

namespace {

// Below input and redrawing: those run first whenever both are due, so the
// window answers and shows each step before the next one.
const int stepPriority = G_PRIORITY_DEFAULT_IDLE;
// A job that goes ahead of the others (a stop) goes ahead of the layout and
// the drawing too: the servos stop first, and the window shows it after.
const int firstPriority = G_PRIORITY_HIGH_IDLE;

// How long a step waits before trying another program's lock again.
const guint lockRetryMs = 10;
// The longest between two looks at a late reply.
const long long listenLookMs = 10;

}  // namespace

LineJob::LineJob(PanelLine& line, Work& work) : line_(line), work_(work) {}

LineJob::~LineJob() {
    unschedule();
    release();
    line_.remove(*this);
}

void LineJob::start(bool first) {
    if (running_)
        return;
    running_ = true;
    next_ = 0;
    priority_ = first ? firstPriority : stepPriority;
    line_.enqueue(*this, first);
}

void LineJob::begin() {
    turnStarted_ = g_get_monotonic_time();
    schedule(0);
}

void LineJob::cancel() {
    if (running_)
        finish(Outcome::CANCELLED);
}

gboolean LineJob::onStep(gpointer self) {
    LineJob& job = *static_cast<LineJob*>(self);
    job.source_ = 0;  // this one ends here; step schedules the next
    job.step();
    return G_SOURCE_REMOVE;
}

void LineJob::step() {
    work_.stepStarts();
    std::optional<Outcome> end;
    guint wait = 0;
    bool yield = false;
    const bool open = channel_ && channel_->isOpen();
    if (open && (wait = listenOut(end)) > 0) {
        // A reply an exchange gave up on may still come: listened out a look
        // a step, before anything else goes out or the line is given back.
    } else if (end) {
    } else if (open && !inUnit_ && next_ < work_.exchanges() && line_.jobsWaiting()) {
        // Another job waits (a click, or a live refresh during a scan): it
        // takes its turn now, and this one goes on after it. After the last
        // unit the job only closes the line, so it ends first.
        yield = true;
    } else if (!channel_ && next_ == work_.exchanges()) {
        end = Outcome::DONE;  // it gave the line back after its last unit
    } else if (!open) {
        end = openStep();
    } else if (next_ < work_.exchanges()) {
        end = exchangeStep();
    } else {
        channel_->closeChannel();
        end = channel_->lineGone() ? Outcome::LINE_LOST : Outcome::DONE;
    }
    work_.stepEnds();
    if (end) {
        finish(*end);
        return;
    }
    if (yield) {
        yieldLine();
        line_.passOn(*this);
        return;
    }
    schedule(wait ? wait : delay_);
}

// The milliseconds until the next look at a late reply, 0 when none is due;
// a line found lost meanwhile ends the job.
guint LineJob::listenOut(std::optional<Outcome>& end) {
    const term::Duration left = channel_->listenOut();
    if (channel_->lineGone()) {
        end = Outcome::LINE_LOST;
        return 0;
    }
    if (left <= term::Duration::zero())
        return 0;
    // Looked at again within a few milliseconds, so that the end of a late
    // frame ends the wait soon after it comes.
    const auto millis = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return static_cast<guint>(std::min<long long>(std::max<long long>(millis, 1), listenLookMs));
}

// The line opened, or one more try for another program's lock.
std::optional<LineJob::Outcome> LineJob::openStep() {
    if (!channel_) {
        channel_ = line_.newChannel();
        dx_ = std::make_unique<DxComm>(channel_.get());
    }
    inUnit_ = true;
    delay_ = 0;
    switch (channel_->openStep()) {
    case Opening::OPEN:
        return std::nullopt;
    case Opening::WAITING:
        delay_ = lockRetryMs;
        return std::nullopt;
    case Opening::BUSY:
        return Outcome::LINE_BUSY;
    case Opening::GONE:
        break;
    }
    return Outcome::LINE_LOST;
}

std::optional<LineJob::Outcome> LineJob::exchangeStep() {
    const int index = next_++;
    inUnit_ = true;  // the next unit starts with it, on a line still held
    work_.exchange(index, *dx_);
    if (channel_->lineGone())
        return Outcome::LINE_LOST;
    if (work_.unitEnds(index) || next_ == work_.exchanges())
        inUnit_ = false;
    return std::nullopt;
}

void LineJob::finish(Outcome outcome) {
    unschedule();
    const bool lost = channel_ && channel_->lineGone();
    const LineLoss loss = lost ? *channel_->lineLoss() : LineLoss{};
    release();
    if (lost)
        line_.noteLost(loss);
    running_ = false;
    inUnit_ = false;
    PanelLine& line = line_;
    line.remove(*this);
    work_.ended(outcome);
    // The work may have started this job again, or another.
    line.afterJob();
}

void LineJob::yieldLine() {
    const bool lost = channel_ && channel_->lineGone();
    const LineLoss loss = lost ? *channel_->lineLoss() : LineLoss{};
    release();
    if (lost)
        line_.noteLost(loss);
}

void LineJob::schedule(guint delayMs) {
    unschedule();
    source_ = delayMs ? g_timeout_add_full(priority_, delayMs, onStep, this, nullptr)
                      : g_idle_add_full(priority_, onStep, this, nullptr);
}

void LineJob::unschedule() {
    if (source_)
        g_source_remove(source_);
    source_ = 0;
}

// The channel given back: its settings restored, its descriptor closed.
void LineJob::release() {
    dx_.reset();
    channel_.reset();
}
