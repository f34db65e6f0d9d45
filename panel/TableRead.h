// A servo's whole control table read: every register of the AX/RX table in
// address order, a word as a word and a byte as a byte; a job on the line,
// one register per main-loop step and each its own unit, so that actions
// and other jobs come in between two reads. No GTK.
#ifndef SERVO_PANEL_TABLEREAD_H
#define SERVO_PANEL_TABLEREAD_H

#include <cstddef>
#include <string>

#include "JobListener.h"
#include "LineJob.h"

class TableRead : private LineJob::Work {
public:
    class Listener : public JobListener {
    public:
        // Row (of ax::registers) read: its value, or -1 when it could not be.
        virtual void registerRead(size_t row, int value) = 0;
        virtual void ended(LineJob::Outcome outcome) = 0;
    };

    TableRead(PanelLine& line, Listener& listener);

    // Reads servo id's table from its first register; a read under way
    // for another servo is given up first.
    void start(int id);
    void cancel() { job_.cancel(); }
    bool running() const { return job_.running(); }
    int id() const { return id_; }

private:
    int exchanges() const override;
    void exchange(int index, DxComm& dx) override;
    bool unitEnds(int) const override { return true; }
    void stepStarts() override { listener_.stepStarts(); }
    void stepEnds() override { listener_.stepEnds(); }
    void ended(LineJob::Outcome outcome) override { listener_.ended(outcome); }
    std::string label() const override { return "Table of servo " + std::to_string(id_); }
    std::string doing() const override {
        return "Reading the control table of servo " + std::to_string(id_);
    }

    Listener& listener_;
    LineJob job_;
    int id_ = -1;
};

#endif
