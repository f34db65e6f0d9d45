/*
 * Lets the panel's jobs share one line: a job that asks while the line is free becomes the holder
 * and begins at once, otherwise it waits in the queue. The line moves on when the holder ends
 * (afterJob) or gives way between units (passOn). Actions are owned here too, and those that have
 * ended are destroyed from the main loop.
 */
#include "PanelLine.h"

#include <glib.h>

#include <algorithm>

#include "ActionJob.h"
#include "DevicePath.h"
#include "LineJob.h"

PanelLine::PanelLine(Opener opener) : opener_(std::move(opener)) {
    if (!opener_)
        opener_ = [] { return std::make_unique<DevCommUsb>(gatewayDevicePath, DevCommUsb::unopened); };
}

PanelLine::~PanelLine() {
    // The idle source carries this object as its data, so it must not outlive it.
    if (retiring_)
        g_source_remove(retiring_);
    // The actions' jobs leave the queue as they go.
    actions_.clear();
    retired_.clear();
}

std::unique_ptr<DevComm> PanelLine::newChannel() {
    std::unique_ptr<DevComm> channel = opener_();
    channel->attachObservers(observers_);
    return channel;
}

void PanelLine::noteLost(const LineLoss& loss) {
    if (lost_)
        return;
    lost_ = true;
    loss_ = loss;
}

void PanelLine::run(std::unique_ptr<ActionJob> action) {
    // Stored before it starts, because retire only takes an action it finds in actions_.
    ActionJob& job = *action;
    actions_.push_back(std::move(action));
    job.start();
}

void PanelLine::runFirst(std::unique_ptr<ActionJob> action) {
    ActionJob& job = *action;
    actions_.push_back(std::move(action));
    job.startFirst();
}

void PanelLine::cancelJobs() {
    // Ends only because a cancelled job leaves the queue. The holder goes last, so that afterJob
    // then finds nobody to start.
    while (!queue_.empty())
        queue_.front()->cancel();
    if (holder_)
        holder_->cancel();
}

void PanelLine::enqueue(LineJob& job, bool first) {
    if (holder_) {
        if (first)
            queue_.push_front(&job);
        else
            queue_.push_back(&job);
        return;
    }
    holder_ = &job;
    job.begin();
}

void PanelLine::remove(LineJob& job) {
    if (holder_ == &job)
        holder_ = nullptr;
    for (auto at = queue_.begin(); at != queue_.end(); ++at) {
        if (*at == &job) {
            queue_.erase(at);
            break;
        }
    }
}

void PanelLine::afterJob() {
    if (holder_ || queue_.empty())
        return;
    holder_ = queue_.front();
    queue_.pop_front();
    holder_->begin();
}

void PanelLine::passOn(LineJob& job) {
    if (holder_ != &job || queue_.empty())
        return;
    // With A holding and B, C waiting, B begins and the queue becomes C, A.
    queue_.push_back(&job);
    holder_ = queue_.front();
    queue_.pop_front();
    holder_->begin();
}

// It is still on the stack of its own last step.
void PanelLine::retire(ActionJob& action) {
    auto at = std::find_if(actions_.begin(), actions_.end(),
                           [&action](const std::unique_ptr<ActionJob>& a) { return a.get() == &action; });
    if (at == actions_.end())
        return;
    retired_.push_back(std::move(*at));
    actions_.erase(at);
    if (!retiring_)
        retiring_ = g_idle_add_full(G_PRIORITY_HIGH, onRetire, this, nullptr);
}

int PanelLine::onRetire(void* self) {
    PanelLine& line = *static_cast<PanelLine*>(self);
    // The source goes with this return; a stale id would keep retire from scheduling the next one.
    line.retiring_ = 0;
    line.retired_.clear();
    return G_SOURCE_REMOVE;
}
