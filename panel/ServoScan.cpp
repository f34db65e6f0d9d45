/*
 * Searches a range of ids for servos, one exchange per step of a line job. A finished probe makes
 * exchange move to the next id and ping it; an unfinished one goes on reading the servo that
 * answered. The results of each ping adjust the planned number of exchanges, and end turns the
 * job's outcome and the stop flags into the scan's result.
 */
#include "ServoScan.h"

#include "ControlTable.h"
#include "StatusFlags.h"

ServoScan::ServoScan(PanelLine& line, Listener& listener)
    : listener_(listener), job_(line, *this) {}

void ServoScan::start() {
    if (job_.running())
        return;
    planned_ = idCount;
    // One below the first id, because exchange raises it before pinging.
    id_ = firstId - 1;
    probe_ = ServoProbe();
    unanswered_ = 0;
    stopped_ = timedOut_ = false;
    found_.clear();
    gaps_ = ScanGaps{};
    job_.start();
}

ScanEnd ServoScan::end(LineJob::Outcome outcome) const {
    switch (outcome) {
    case LineJob::Outcome::DONE:
        if (!stopped_)
            return ScanEnd::COMPLETE;
        return timedOut_ ? ScanEnd::SILENT : ScanEnd::GARBLED;
    case LineJob::Outcome::LINE_BUSY:
        return ScanEnd::BUSY;
    case LineJob::Outcome::CANCELLED:
    case LineJob::Outcome::LINE_LOST:
        break;
    }
    return ScanEnd::CANCELLED;
}

// A probe of each id in turn: its ping, and for a servo that answers its
// model and firmware.
void ServoScan::exchange(int index, DxComm& dx) {
    ServoRequests requests(dx, listener_.log());
    if (probe_.done()) {
        id_ += 1;
        probe_ = ServoProbe(id_);
        listener_.asking(id_);
        probe_.step(requests);
        if (!requests.lineGone())
            pinged(index, requests);
        return;
    }
    probe_.step(requests);
    // A probe with reads left goes on in the next exchange; a lost line leaves the servo
    // unreported.
    if (!probe_.done() || requests.lineGone())
        return;
    const FoundServo& servo = probe_.servo();
    found_.push_back(servo.id);
    if (servo.model < 0 || servo.firmware < 0)
        gaps_.unread.push_back(servo.id);
    listener_.found(servo);
}

void ServoScan::pinged(int index, ServoRequests& requests) {
    if (!requests.log().lastRequestAnswered()) {
        gaps_.unclear.push_back(id_);
        // Overwritten by each unanswered ping, so the last one decides between SILENT and GARBLED.
        timedOut_ = requests.lastExchange() == Exchange::TIMED_OUT;
        if (++unanswered_ == unansweredToStop) {
            stopped_ = true;
            // Index counts from zero: stopping at index 4 makes the plan 5 exchanges.
            planned_ = index + 1;  // this was the last exchange
        }
        return;
    }
    // Just an unbroken run of unanswered pings stops the scan.
    unanswered_ = 0;
    // The gateway heard something at this id that it could not read.
    const FoundServo& servo = probe_.servo();
    if (!probe_.answered() && requests.lastExchange() == Exchange::REPLY &&
        (requests.lastStatus() & DEVICE_TIMEOUT_BIT) && (requests.lastStatus() & CHECKSUM_ERROR))
        gaps_.shared.push_back(servo.id);
    // Room for the model and firmware reads: three servos found add six exchanges to idCount.
    if (probe_.answered())
        planned_ += 2;
}
