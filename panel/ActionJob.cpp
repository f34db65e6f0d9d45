#include "ActionJob.h"

ActionJob::ActionJob(PanelLine& line, std::string label, std::string doing,
                     std::unique_ptr<RequestLog> log)
    : line_(line),
      label_(std::move(label)),
      doing_(std::move(doing)),
      log_(std::move(log)),
      job_(line, *this) {}

ActionJob::~ActionJob() = default;

void ActionJob::exchange(int index, DxComm& dx) {
    ServoRequests requests(dx, *log_);
    // A step may add steps, which may move the deque's elements.
    Step step = std::move(steps_[static_cast<size_t>(index)]);
    step(requests);
}

void ActionJob::stepStarts() {
    if (!planned_) {
        planned_ = true;
        if (plan_)
            plan_(*this);
    }
    log_->stepStarts();
}

void ActionJob::stepEnds() { log_->stepEnds(); }

void ActionJob::ended(LineJob::Outcome outcome) {
    log_->jobEnds();
    std::vector<End> ends = std::move(ends_);
    for (End& end : ends)
        end(outcome);
    // Its words go to the window now, while the next action is still to come.
    log_.reset();
    line_.retire(*this);
}
