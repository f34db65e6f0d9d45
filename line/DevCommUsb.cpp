// The terminal line's life: opened, locked against other programs, flushed,
// configured and put in low-latency mode; its exchanges; given back with the
// settings it had and its descriptor closed.
#include "DevCommUsb.h"

#include "DevicePath.h"
#include "FrameReception.h"
#include "LineSettings.h"
#include "ReplyTimer.h"
#include "RequestWrite.h"

#include <errno.h>

DevCommUsb::DevCommUsb() : DevCommUsb(gatewayDevicePath) {}

DevCommUsb::DevCommUsb(const char* devicePath) : DevCommUsb(devicePath, unopened) {
    openChannel();
}

DevCommUsb::DevCommUsb(const char* devicePath, Unopened)
    : ttyFd(-1), savedSettings(), devicePath(devicePath), baudRate(0), dataBits(0),
      stopBits(0), gone_(false), loss_() {
    resetAttributes();
}

DevCommUsb::~DevCommUsb() {
    if (ttyFd != -1)
        closeChannel();
}

void DevCommUsb::resetAttributes() {
    baudRate = 115200;
    dataBits = 8;
    stopBits = 1;
    ttyFd = -1;
}

int DevCommUsb::openChannel() {
    Opening opening = openStep();
    while (opening == Opening::WAITING) {
        term::pauseUntil(term::Deadline::after(LockWait::retry));
        opening = openStep();
    }
    return opening == Opening::OPEN ? 0 : -1;
}

Opening DevCommUsb::openStep() {
    if (!lock_.waiting() && !openDevice())
        return Opening::GONE;
    // Before anything is flushed or saved: the settings of a line another
    // program is using are that program's, not the line's own.
    switch (lock_.step(line_, observers())) {
    case LockWait::Step::WAITING:
        return Opening::WAITING;
    case LockWait::Step::GAVE_UP:
        observers().report(Trouble::LINE_BUSY, -1, "line busy: another program is using %s",
                           devicePath);
        line_.release();
        ttyFd = -1;
        return Opening::BUSY;
    case LockWait::Step::TAKEN:
        break;
    }
    return configure() ? Opening::OPEN : Opening::GONE;
}

bool DevCommUsb::openDevice() {
    // Opening anew over an open line would lose the settings it had before
    // this channel touched it, so they go back first.
    if (ttyFd != -1)
        closeChannel();
    gone_ = false;
    if (!line_.open(devicePath)) {
        const std::string prefix = std::string("CommChannel::openChannel(\"") + devicePath + "\")";
        lose(systemErrorLine(prefix.c_str(), errno), errno);
        return false;
    }
    ttyFd = line_.fd();
    lock_.start();
    return true;
}

// The locked line, flushed, its settings saved and then set.
bool DevCommUsb::configure() {
    received_.clear();
    lateReply_.forget();
    line_.discard(TCIOFLUSH);
    line_.setBlocking(true);
    if (!line_.saveSettings()) {
        // Nothing was changed yet that would have to go back.
        const int error = errno;
        line_.release();
        ttyFd = -1;
        lose(systemErrorLine("CommChannel::CommChannel(): tcgetattr()", error), error);
        return false;
    }
    savedSettings = line_.saved();
    setNewSettings(baudRate, dataBits, 0, stopBits, false, false);
    line_.requestLowLatency();
    return true;
}

int DevCommUsb::setNewSettings(int baudRate, int dataBits, int parity, int stopBits,
                               bool xonXoff, bool rtsCts) {
    LineSettings{baudRate, dataBits, parity, stopBits, xonXoff, rtsCts}.apply(ttyFd, observers());
    return 0;
}

// How the exchange keeps to its 100 ms whenever the timer fires:
// - one CLOCK_MONOTONIC deadline, taken just before the request is written,
//   bounds the write and the reply alike: the write goes out without
//   blocking, waiting for room only until the deadline;
// - the signal still interrupts a blocked wait (no SA_RESTART), and alarmOn
//   tells that interruption from a line error;
// - every wait for input is also bounded by the time left until the
//   deadline, and the deadline is checked again before each read from the
//   line, so an expiry that lands between two reads, or while characters
//   keep coming, still ends the exchange, as an expiry does: TIMED_OUT and
//   no message;
// - the timer is disarmed on every return (line::ReplyTimer), so no expiry
//   outlives its exchange to interrupt the main loop or the next request's
//   write, and alarmOn is cleared after each arming, so an old flag counts
//   for nothing.
// Before that deadline starts, the remains of a reply that an earlier
// exchange gave up on are dropped, within their own bound (LateReplyDrop).
void DevCommUsb::dropLateReply() {
    if (!lateReply_.expected())
        return;
    Lost lost;
    lateReply_.drop(ttyFd, received_, lost);
    dropped(lost);
}

term::Duration DevCommUsb::listenOut() {
    if (gone_ || ttyFd == -1 || !isOpen() || !lateReply_.expected())
        return term::Duration::zero();
    Lost lost;
    term::Duration wait{};
    if (!lateReply_.look(ttyFd, received_, lost, wait))
        return std::max(wait, term::Duration(1));
    dropped(lost);
    return term::Duration::zero();
}

// A drop is over: told, and a line found unusable lost.
void DevCommUsb::dropped(Lost& lost) {
    const DropRecord& record = lateReply_.record();
    if (record.count > 0)
        observers().dropped(record);
    if (lost.found) {
        lose(lost);
        return;
    }
    // Told, so that a gateway that answers too late is not taken for a dead one.
    if (lateReply_.cameMeanwhile() > 0)
        observers().report(Trouble::LATE_REPLY, -1,
                           "DevCommUsb: dropped %d characters that came after the reply timer",
                           lateReply_.cameMeanwhile());
}

// Every exchange is told, however it ends.
Exchange DevCommUsb::exchange(const char* request, char* reply, int replyLimit) {
    ExchangeRecord record;
    record.number = observers().beginExchange();
    record.request = request;
    record.started = term::now();
    record.outcome = exchangeOn(request, reply, replyLimit, record);
    record.ended = term::now();
    observers().exchanged(record);
    return record.outcome;
}

Exchange DevCommUsb::exchangeOn(const char* request, char* reply, int replyLimit,
                                ExchangeRecord& record) {
    if (gone_)
        return Exchange::LINE_GONE;
    // A line that could not be taken (or not yet) sends nothing.
    if (!isOpen())
        return Exchange::NOT_OPEN;
    line::ReplyTimer timer;
    dropLateReply();
    if (gone_)
        return Exchange::LINE_GONE;
    record.started = term::now();
    const term::Deadline deadline = term::Deadline::at(record.started + line::replyTime);
    Lost lost;
    if (!writeRequest(ttyFd, request, deadline, record.sent, lost, observers()))
        return lost.found ? lose(lost) : Exchange::TIMED_OUT;
    // From here on the request went out, and its reply may still come.
    if (!timer.arm(observers())) {
        lateReply_.expect();
        return Exchange::TIMED_OUT;
    }
    FrameReception frame(ttyFd, received_, deadline, lost, observers());
    const Exchange outcome = frame.collect(reply, replyLimit);
    record.reply = frame.frame();
    record.skipped = frame.skipped();
    record.skippedCount = frame.skippedCount();
    if (outcome == Exchange::LINE_GONE)
        return lose(lost);
    if (outcome != Exchange::REPLY)
        lateReply_.expect();
    return outcome;
}

void DevCommUsb::closeChannel() {
    // Still waiting for another program's lock: nothing was touched.
    if (lock_.waiting()) {
        lock_.stop();
        line_.release();
        ttyFd = -1;
        return;
    }
    if (gone_) {
        giveBackQuietly();
        return;
    }
    // The line is not given up while a reply to this channel may still come:
    // it would reach whoever opens the line next.
    if (ttyFd != -1)
        dropLateReply();
    if (gone_) {  // found so just now, and said so
        giveBackQuietly();
        return;
    }
    // On a closed channel the settings cannot go back, and that is said.
    const term::Terminal::GivenBack given = line_.giveBack();
    // Released even when close reports an error: keeping the number would
    // let a later close hit whatever reuses it.
    ttyFd = -1;
    received_.clear();
    if (given.settingsError != 0)
        observers().reportSystemError(Trouble::NOTE, "DevCommUsb::~DevCommUsb(): tcsetattr()",
                                      given.settingsError);
    if (given.closeError != 0)
        observers().reportSystemError(Trouble::NOTE, "DevCommUsb::~DevCommUsb(): close()",
                                      given.closeError);
}

// A line found unusable has been reported as such; what giving it back
// meets on it (its settings refused, say) would only bury that line.
void DevCommUsb::giveBackQuietly() {
    if (ttyFd == -1)
        return;
    line_.giveBack();
    ttyFd = -1;
    received_.clear();
    lateReply_.forget();
}

Exchange DevCommUsb::lose(const std::string& line, int error) {
    gone_ = true;
    loss_ = LineLoss{line, error};
    observers().reportLineUnusable(line, error);
    return Exchange::LINE_GONE;
}
