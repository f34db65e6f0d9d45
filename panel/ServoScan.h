// A scan of the bus: every id from 0 to 253 pinged through the gateway, and
// for each servo that answers its model number and firmware read; a job on
// the line, one exchange per main-loop step, each id a unit of its own so
// that actions and other jobs come in between two ids. No GTK.
#ifndef SERVO_PANEL_SERVOSCAN_H
#define SERVO_PANEL_SERVOSCAN_H

#include <vector>

#include "JobListener.h"
#include "LineJob.h"
#include "Refreshes.h"
#include "ServosText.h"

class ServoScan : private LineJob::Work {
public:
    static constexpr int firstId = 0;
    static constexpr int lastId = 253;
    static constexpr int idCount = lastId - firstId + 1;
    // Ids in a row for which the gateway gave no usable reply at all (not
    // the same as a servo not answering: the gateway says so) before the
    // scan stops rather than wait out every id.
    static constexpr int unansweredToStop = 3;

    class Listener : public JobListener {
    public:
        // The ping of id is about to go out.
        virtual void asking(int id) = 0;
        virtual void found(const FoundServo& servo) = 0;
        // The scan is over (end() says how); it may be started again.
        virtual void ended(LineJob::Outcome outcome) = 0;
    };

    ServoScan(PanelLine& line, Listener& listener);

    void start();
    // Stops at once, the line given back; the listener hears CANCELLED.
    void cancel() { job_.cancel(); }
    bool running() const { return job_.running(); }

    // The id asked last (firstId - 1 before the first).
    int id() const { return id_; }
    const std::vector<int>& found() const { return found_; }
    // What it could not tell (see ScanGaps); the ids that ended a scan that
    // stopped are among the unclear ones.
    const ScanGaps& gaps() const { return gaps_; }
    // How a scan that ended with outcome ended, in the window's terms.
    ScanEnd end(LineJob::Outcome outcome) const;

private:
    int exchanges() const override { return planned_; }
    void exchange(int index, DxComm& dx) override;
    // An id's ping and its reads go out together.
    bool unitEnds(int) const override { return probe_.done(); }
    void stepStarts() override { listener_.stepStarts(); }
    void stepEnds() override { listener_.stepEnds(); }
    void ended(LineJob::Outcome outcome) override { listener_.ended(outcome); }
    std::string label() const override { return "Scan"; }
    std::string doing() const override { return "Scanning the bus"; }
    void pinged(int index, ServoRequests& requests);

    Listener& listener_;
    LineJob job_;
    int planned_ = idCount;  // exchanges, as far as the scan knows yet
    int id_ = firstId - 1;
    ServoProbe probe_;  // of the id asked last
    int unanswered_ = 0;  // ids in a row
    bool stopped_ = false;
    bool timedOut_ = false;  // the last unanswered request timed out
    std::vector<int> found_;
    ScanGaps gaps_;
};

#endif
