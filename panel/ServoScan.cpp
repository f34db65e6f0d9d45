#include "ServoScan.h"

#include "ControlTable.h"
#include "StatusFlags.h"

ServoScan::ServoScan(PanelLine& line, Listener& listener)
    : listener_(listener), job_(line, *this) {}

void ServoScan::start() {
    if (job_.running())
        return;
    planned_ = idCount;
    id_ = firstId - 1;
    next_ = Next::PING;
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

void ServoScan::exchange(int index, DxComm& dx) {
    RequestLog& log = listener_.log();
    switch (next_) {
    case Next::PING:
        ping(index, dx);
        return;
    case Next::MODEL:
        log.request(servo_.id);
        servo_.model = dx.dxl_read_word(GATEWAY_PORT, servo_.id, ax::MODEL_NUMBER);
        next_ = Next::FIRMWARE;
        return;
    case Next::FIRMWARE:
        log.request(servo_.id);
        servo_.firmware = dx.dxl_read_byte(GATEWAY_PORT, servo_.id, ax::FIRMWARE_VERSION);
        next_ = Next::PING;
        if (dx.lastExchange == Exchange::LINE_GONE)
            return;
        found_.push_back(servo_.id);
        if (servo_.model < 0 || servo_.firmware < 0)
            gaps_.unread.push_back(servo_.id);
        listener_.found(servo_);
        return;
    }
}

void ServoScan::ping(int index, DxComm& dx) {
    RequestLog& log = listener_.log();
    id_ += 1;
    listener_.asking(id_);
    log.probe(id_);
    const bool answered = dx.dxl_ping(GATEWAY_PORT, id_);
    if (dx.lastExchange == Exchange::LINE_GONE)
        return;
    if (!log.lastRequestAnswered()) {
        gaps_.unclear.push_back(id_);
        timedOut_ = dx.lastExchange == Exchange::TIMED_OUT;
        if (++unanswered_ == unansweredToStop) {
            stopped_ = true;
            planned_ = index + 1;  // this was the last exchange
        }
        return;
    }
    unanswered_ = 0;
    // The gateway heard something at this id that it could not read.
    const int status = dx.rxData[0];
    if (!answered && (status & DEVICE_TIMEOUT_BIT) && (status & CHECKSUM_ERROR))
        gaps_.shared.push_back(id_);
    if (!answered)
        return;
    servo_ = FoundServo{id_, -1, -1, dx.rxData[0]};
    next_ = Next::MODEL;
    planned_ += 2;
}
