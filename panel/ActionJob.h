// One action of a window as a job on the line: the exchanges it plans, each
// its own main-loop step, all in one unit, so that no other action's
// exchange comes between them and the window answers and redraws meanwhile.
// What it sends may depend on what holds when its turn comes (a release
// stops only a servo that turns) and on what it reads (the goal a stop
// writes), so it plans when its turn comes, and a step may plan more.
// The panel's line keeps it from run() until it has ended. No GTK.
#ifndef SERVO_PANEL_ACTIONJOB_H
#define SERVO_PANEL_ACTIONJOB_H

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "LineJob.h"
#include "ServoRequests.h"

class ActionJob : private LineJob::Work {
public:
    using Step = std::function<void(ServoRequests&)>;
    using Plan = std::function<void(ActionJob&)>;
    using End = std::function<void(LineJob::Outcome)>;

    // label: what it is, in a few words ("Goal position of servo 1");
    // doing: what it does while it runs ("Sending goal position to servo
    // 1"); log hears its requests, and goes once it has ended.
    ActionJob(PanelLine& line, std::string label, std::string doing,
              std::unique_ptr<RequestLog> log);
    ~ActionJob() override;

    // Runs when its turn comes, before anything is sent: adds the steps.
    // An action that adds none ends there, the line not even opened.
    void planWith(Plan plan) { plan_ = std::move(plan); }
    // Adds an exchange after those added so far; a step may add more.
    void add(Step step) { steps_.push_back(std::move(step)); }
    // Heard once it has ended, however it ended, before its log goes; in
    // the order they were given.
    void whenEnded(End end) { ends_.push_back(std::move(end)); }

    RequestLog& log() { return *log_; }
    const LineJob& job() const { return job_; }

private:
    friend class PanelLine;

    void start() { job_.start(); }

    int exchanges() const override { return static_cast<int>(steps_.size()); }
    void exchange(int index, DxComm& dx) override;
    void stepStarts() override;
    void stepEnds() override;
    void ended(LineJob::Outcome outcome) override;
    std::string label() const override { return label_; }
    std::string doing() const override { return doing_; }

    PanelLine& line_;
    std::string label_;
    std::string doing_;
    std::unique_ptr<RequestLog> log_;
    std::deque<Step> steps_;
    Plan plan_;
    std::vector<End> ends_;
    bool planned_ = false;
    LineJob job_;
};

#endif
