/*
 * Runs one action's requests over a channel that is held for the object's lifetime. The
 * constructor opens it and pings the servos; each later call checks that the line is usable, tells
 * the log, then sends through the client. The destructor gives the channel back before it reports
 * a loss.
 */
#include "ServoAction.h"

#include "ControlTable.h"

namespace {

// An address where no known register starts is treated as a word.
bool isWord(int address) {
    const ax::Register* reg = ax::registerStartingAt(address);
    return !reg || reg->size == 2;
}

}  // namespace

int readRegister(DxComm& dx, int id, int address) {
    return isWord(address) ? dx.dxl_read_word(GATEWAY_PORT, id, address)
                           : dx.dxl_read_byte(GATEWAY_PORT, id, address);
}

ServoAction::ServoAction(PanelLine& line, RequestLog& log, const std::vector<int>& servos)
    : line_(line), log_(log), channel_(line.openChannel()), dx_(channel_.get()) {
    for (int id : servos) {
        // Checked before each ping, since the one before may have lost the line.
        if (!usable())
            return;
        log_.request(id);
        dx_.dxl_ping(GATEWAY_PORT, id);
    }
}

// The channel goes first (its settings, descriptor and lock given back), so
// whatever the panel does about a lost line finds the line free.
ServoAction::~ServoAction() {
    const bool lost = channel_->lineGone();
    // Copied while the channel still exists, because the details are reached through it and the
    // report comes after it is gone.
    const LineLoss loss = lost ? *channel_->lineLoss() : LineLoss{};
    channel_.reset();
    if (lost)
        line_.noteLost(loss);
}

int ServoAction::read(int id, int address) {
    if (!usable())
        return -1;
    log_.request(id);
    return readRegister(dx_, id, address);
}

bool ServoAction::write(int id, int address, int value) {
    if (!usable())
        return false;
    log_.request(id);
    if (isWord(address))
        dx_.dxl_write_word(GATEWAY_PORT, id, address, value);
    else
        dx_.dxl_write_byte(GATEWAY_PORT, id, address, value);
    // The log was told of this request before it was sent, so its answer is about this write and
    // not an earlier one.
    return !log_.lastRequestFailed();
}

int ServoAction::probe(int id) {
    if (!usable())
        return -1;
    log_.probe(id);
    return dx_.dxl_ping(GATEWAY_PORT, id) ? dx_.rxData[0] : -1;
}

void ServoAction::reset(int id) {
    if (!usable())
        return;
    log_.request(id);
    dx_.dxl_reset(GATEWAY_PORT, id);
}

void ServoAction::syncWrite(int address, const std::vector<int>& ids,
                            const std::vector<int>& values) {
    if (!usable())
        return;
    log_.request(0);
    // The count comes from ids alone, so values must hold at least as many entries.
    const int count = static_cast<int>(ids.size());
    if (isWord(address))
        dx_.dxl_syncWrite_word(GATEWAY_PORT, count, address, ids.data(), values.data());
    else
        dx_.dxl_syncWrite_byte(GATEWAY_PORT, count, address, ids.data(), values.data());
}
