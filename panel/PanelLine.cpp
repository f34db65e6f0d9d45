#include "PanelLine.h"

#include "DevicePath.h"
#include "LineJob.h"

PanelLine::PanelLine()
    : PanelLine([] { return std::make_unique<DevCommUsb>(gatewayDevicePath, DevCommUsb::unopened); }) {}

PanelLine::PanelLine(Opener opener) : opener_(std::move(opener)) {}

std::unique_ptr<DevComm> PanelLine::openChannel() {
    std::unique_ptr<DevComm> channel = opener_();
    channel->openChannel();
    return channel;
}

void PanelLine::noteLost(const LineLoss& loss) {
    if (lost_)
        return;
    lost_ = true;
    loss_ = loss;
}

void PanelLine::whenFree(std::function<void()> action) {
    if (holder_ && holder_->inUnit()) {
        waiting_.push_back(std::move(action));
        return;
    }
    if (holder_)
        holder_->yieldLine();
    action();
}

void PanelLine::cancelJobs() {
    while (!queue_.empty())
        queue_.front()->cancel();
    if (holder_)
        holder_->cancel();
}

void PanelLine::enqueue(LineJob& job) {
    if (holder_) {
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
    runWaiting();
    if (holder_ || queue_.empty())
        return;
    holder_ = queue_.front();
    queue_.pop_front();
    holder_->begin();
}

void PanelLine::passOn(LineJob& job) {
    if (holder_ != &job || queue_.empty())
        return;
    queue_.push_back(&job);
    holder_ = queue_.front();
    queue_.pop_front();
    holder_->begin();
}

void PanelLine::runWaiting() {
    while (!waiting_.empty()) {
        std::function<void()> action = std::move(waiting_.front());
        waiting_.pop_front();
        action();
    }
}
