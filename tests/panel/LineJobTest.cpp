// Jobs on the line, run from a GLib main loop over servos behind a fake
// channel: one step per iteration, the channel given back however the job
// ends, a button's action let in only between units of exchanges and run
// whole, in the order asked, and one job at a time.
#include <gtest/gtest.h>

#include <glib.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "ActionJob.h"
#include "LineJob.h"
#include "ServoBus.h"

namespace {

using Requests = std::vector<std::string>;
using Outcome = LineJob::Outcome;

// Pings the servos given, one an exchange; units end where asked.
class Pings : public LineJob::Work {
public:
    Pings(std::vector<int> servos, std::vector<int> unitEnds = {})
        : servos_(std::move(servos)), unitEnds_(std::move(unitEnds)) {}

    int exchanges() const override { return static_cast<int>(servos_.size()); }
    void exchange(int index, DxComm& dx) override { dx.dxl_ping(GATEWAY_PORT, servos_[index]); }
    bool unitEnds(int index) const override {
        for (int end : unitEnds_)
            if (end == index)
                return true;
        return LineJob::Work::unitEnds(index);
    }
    void stepStarts() override { ++steps; }
    void ended(Outcome outcome) override { this->outcome = outcome; }
    std::string label() const override { return "Pings"; }
    std::string doing() const override { return "Pinging"; }

    int steps = 0;
    std::optional<Outcome> outcome;

private:
    std::vector<int> servos_;
    std::vector<int> unitEnds_;
};

class LineJobTest : public testing::Test {
protected:
    // One main-loop iteration, waiting for a source when wait is set.
    void iterate(bool wait = false) { g_main_context_iteration(nullptr, wait); }
    void runUntilEnded(const Pings& work) {
        for (int i = 0; i < 1000 && !work.outcome; ++i)
            iterate(true);
    }

    class Quiet : public RequestLog {
    public:
        void request(int) override {}
        bool lastRequestFailed() const override { return false; }
        bool lastRequestAnswered() const override { return true; }
        void succeeded(const std::string&) override {}
    };

    // A button's action: its job pings the servos given, all in one unit;
    // first: ahead of whatever waits.
    void act(std::vector<int> servos, bool first = false) {
        auto job = std::make_unique<ActionJob>(line, "Ping", "Pinging", std::make_unique<Quiet>());
        for (int servo : servos)
            job->add([this, servo](ServoRequests& r) {
                mostOpen = std::max(mostOpen, bus.openChannels);
                r.ping(servo);
            });
        job->whenEnded([this](Outcome outcome) { actions.push_back(outcome); });
        if (first)
            line.runFirst(std::move(job));
        else
            line.run(std::move(job));
    }

    ServoBus bus;
    PanelLine line{bus.opener()};
    std::vector<Outcome> actions;  // how each action ended, in order
    int mostOpen = 0;
};

TEST_F(LineJobTest, OneStepPerIterationAndTheLineGivenBackAtTheEnd) {
    Pings work({1, 2, 3});
    LineJob job(line, work);
    job.start();
    EXPECT_EQ(0, bus.openChannels);  // nothing before the main loop runs
    iterate();
    EXPECT_EQ(1, bus.openChannels);  // the opening
    for (size_t sent = 1; sent <= 3; ++sent) {
        iterate();
        EXPECT_EQ(sent, bus.requests.size());
        EXPECT_EQ(static_cast<int>(sent), job.done());
    }
    EXPECT_FALSE(work.outcome);
    iterate();  // the closing
    EXPECT_EQ(0, bus.openChannels);
    EXPECT_EQ(Outcome::DONE, work.outcome);
    EXPECT_EQ(5, work.steps);
    EXPECT_FALSE(job.running());
    EXPECT_EQ((Requests{ping(1), ping(2), ping(3)}), bus.requests);
}

// An action asked for within a unit waits for its end; the job gives the
// line back for it, and takes the line again for the next unit.
TEST_F(LineJobTest, AnActionComesInBetweenUnitsOnAFreeLine) {
    Pings work({1, 2, 3, 4}, {1});
    LineJob job(line, work);
    job.start();
    iterate();
    iterate();  // ping 1: within the first unit
    act({9});
    runUntilEnded(work);
    EXPECT_EQ(1, mostOpen);
    EXPECT_EQ((Requests{ping(1), ping(2), ping(9), ping(3), ping(4)}), bus.requests);
    EXPECT_EQ(Outcome::DONE, work.outcome);
    EXPECT_EQ((std::vector<Outcome>{Outcome::DONE}), actions);
    EXPECT_EQ(0, bus.openChannels);

    // Within a later unit, on a line the job held on to, it waits as well.
    bus.requests.clear();
    Pings held({1, 2, 3, 4}, {1});
    LineJob holding(line, held);
    holding.start();
    for (int i = 0; i < 4; ++i)
        iterate();  // the opening, pings 1, 2 and 3
    act({9});
    runUntilEnded(held);
    for (int i = 0; i < 5; ++i)
        iterate();
    EXPECT_EQ((Requests{ping(1), ping(2), ping(3), ping(4), ping(9)}), bus.requests);
}

// Actions asked for while another runs come after it, each whole, in the
// order asked, never merged; a job that waits takes its turn between them.
TEST_F(LineJobTest, ActionsRunWholeInTheOrderAsked) {
    act({1, 2, 3});
    iterate();
    iterate();  // the opening, ping 1
    act({4, 5});
    Pings scan({7, 8}, {0});
    LineJob job(line, scan);
    job.start();
    act({6});
    runUntilEnded(scan);
    for (int i = 0; i < 20 && actions.size() < 3; ++i)
        iterate(true);
    EXPECT_EQ((Requests{ping(1), ping(2), ping(3), ping(4), ping(5), ping(7), ping(6), ping(8)}),
              bus.requests);
    EXPECT_EQ(3u, actions.size());
    EXPECT_EQ(1, mostOpen);
    EXPECT_TRUE(line.idle());
}

// An action run first goes ahead of the jobs and actions that wait, once
// the holder's unit is over; with the holder cancelled, at once.
TEST_F(LineJobTest, AnActionRunFirstGoesAheadOfWhatWaits) {
    Pings scan({1, 2, 3, 4}, {1});
    LineJob job(line, scan);
    job.start();
    iterate();
    iterate();  // ping 1, within the first unit
    act({7});
    act({8}, true);
    runUntilEnded(scan);
    for (int i = 0; i < 20 && actions.size() < 2; ++i)
        iterate(true);
    EXPECT_EQ((Requests{ping(1), ping(2), ping(8), ping(7), ping(3), ping(4)}), bus.requests);

    // A stop: queued first, then the job it stops cancelled, and it has
    // the line before the action that waited.
    bus.requests.clear();
    actions.clear();
    Pings play({1, 2, 3, 4}, {0, 1, 2});
    LineJob playing(line, play);
    playing.start();
    iterate();
    iterate();  // ping 1
    act({7});
    act({9}, true);
    playing.cancel();
    for (int i = 0; i < 20 && actions.size() < 2; ++i)
        iterate(true);
    EXPECT_EQ((Requests{ping(1), ping(9), ping(7)}), bus.requests);
    EXPECT_EQ(1, mostOpen);
}

TEST_F(LineJobTest, CancelGivesTheLineBackAtOnceAndLetsWaitingActionsIn) {
    Pings work({1, 2, 3});
    LineJob job(line, work);
    job.start();
    iterate();
    iterate();
    act({9});
    job.cancel();
    EXPECT_EQ(Outcome::CANCELLED, work.outcome);
    EXPECT_EQ(0, bus.openChannels);
    for (int i = 0; i < 5; ++i)
        iterate();
    EXPECT_EQ((Requests{ping(1), ping(9)}), bus.requests);  // nothing more from the job

    // Cancelling everything drops the actions that wait, and they hear so.
    act({1, 2});
    act({3});
    iterate();
    line.cancelJobs();
    for (int i = 0; i < 5; ++i)
        iterate();
    EXPECT_EQ((std::vector<Outcome>{Outcome::DONE, Outcome::CANCELLED, Outcome::CANCELLED}), actions);
    EXPECT_EQ((Requests{ping(1), ping(9)}), bus.requests);
    EXPECT_TRUE(line.idle());
}

// Another program's lock is tried once a step, so the main loop runs on
// meanwhile; a line that will not open, or goes, ends the job with nothing
// more sent and its loss noted.
TEST_F(LineJobTest, ABusyOrLostLineEndsTheJob) {
    bus.busy = true;
    bus.lockWaitSteps = 3;
    Pings busy({1});
    LineJob waiting(line, busy);
    waiting.start();
    runUntilEnded(busy);
    EXPECT_EQ(Outcome::LINE_BUSY, busy.outcome);
    EXPECT_EQ(4, busy.steps);
    EXPECT_EQ(Requests{}, bus.requests);
    EXPECT_EQ(nullptr, line.lost());

    bus.busy = false;
    bus.lineLostAt = 1;
    Pings lost({1, 2, 3});
    LineJob losing(line, lost);
    losing.start();
    runUntilEnded(lost);
    EXPECT_EQ(Outcome::LINE_LOST, lost.outcome);
    EXPECT_EQ((Requests{ping(1), ping(2)}), bus.requests);
    EXPECT_EQ(0, bus.openChannels);
    ASSERT_NE(nullptr, line.lost());
}

TEST_F(LineJobTest, OneJobAtATimeHoldsTheLine) {
    Pings first({1, 2}), second({3, 4});
    LineJob a(line, first), b(line, second);
    a.start();
    b.start();
    runUntilEnded(second);
    EXPECT_EQ(Outcome::DONE, first.outcome);
    EXPECT_EQ((Requests{ping(1), ping(2), ping(3), ping(4)}), bus.requests);
}

// A job of several units lets a job that waits in between two of them,
// and goes on after it; the line is never held twice.
TEST_F(LineJobTest, JobsTakeTurnsAUnitEach) {
    Pings scan({1, 2, 3, 4}, {0, 1, 2}), refresh({8, 9});
    LineJob a(line, scan), b(line, refresh);
    a.start();
    iterate();
    iterate();  // ping 1, the first unit
    b.start();
    int mostOpen = 0;
    for (int i = 0; i < 1000 && !scan.outcome; ++i) {
        iterate(true);
        mostOpen = std::max(mostOpen, bus.openChannels);
    }
    EXPECT_EQ(1, mostOpen);
    // The refresh comes in at the first unit's end after it asked.
    EXPECT_EQ((Requests{ping(1), ping(8), ping(9), ping(2), ping(3), ping(4)}), bus.requests);
    EXPECT_EQ(Outcome::DONE, refresh.outcome);
    EXPECT_EQ(Outcome::DONE, scan.outcome);
    EXPECT_EQ(0, bus.openChannels);

    // Cancelled while it waits for its next turn, it hears so and sends nothing more.
    Pings again({1, 2, 3}, {0, 1}), other({7});
    LineJob c(line, again), d(line, other);
    bus.requests.clear();
    c.start();
    iterate();
    iterate();
    d.start();
    iterate();  // at the end of its first unit c passes the line to d
    c.cancel();
    runUntilEnded(other);
    EXPECT_EQ(Outcome::CANCELLED, again.outcome);
    EXPECT_EQ((Requests{ping(1), ping(7)}), bus.requests);
}

}  // namespace
