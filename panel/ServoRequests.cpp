/*
 * Sends an action's requests through a client that the caller owns. Each call first looks at the
 * client's last exchange, then tells the log, then sends. Once an exchange ends with the line
 * gone, the calls here leave that result in place, so the rest of the action sends nothing.
 */
#include "ServoRequests.h"

#include "ControlTable.h"

namespace {

bool isWord(int address) {
    // A register the table does not know at this address counts as a word.
    const ax::Register* reg = ax::registerStartingAt(address);
    return !reg || reg->size == 2;
}

}  // namespace

int readRegister(DxComm& dx, int id, int address) {
    return isWord(address) ? dx.dxl_read_word(GATEWAY_PORT, id, address)
                           : dx.dxl_read_byte(GATEWAY_PORT, id, address);
}

void ServoRequests::ping(int id) {
    if (lineGone())
        return;
    log_.request(id);
    dx_.dxl_ping(GATEWAY_PORT, id);
}

int ServoRequests::read(int id, int address) {
    if (lineGone())
        return -1;
    log_.request(id);
    return readRegister(dx_, id, address);
}

bool ServoRequests::write(int id, int address, int value) {
    if (lineGone())
        return false;
    log_.request(id);
    if (isWord(address))
        dx_.dxl_write_word(GATEWAY_PORT, id, address, value);
    else
        dx_.dxl_write_byte(GATEWAY_PORT, id, address, value);
    // A line lost during this very write makes it a failure, whatever the log says.
    return !lineGone() && !log_.lastRequestFailed();
}

int ServoRequests::probe(int id) {
    if (lineGone())
        return -1;
    log_.probe(id);
    // The status byte is read at once, before another exchange can replace it.
    return dx_.dxl_ping(GATEWAY_PORT, id) ? dx_.rxData[0] : -1;
}

void ServoRequests::reset(int id) {
    if (lineGone())
        return;
    log_.request(id);
    dx_.dxl_reset(GATEWAY_PORT, id);
}

void ServoRequests::syncWrite(int address, const std::vector<int>& ids,
                              const std::vector<int>& values) {
    if (lineGone())
        return;
    log_.request(0);
    // Taken from ids, so values must not be shorter.
    const int count = static_cast<int>(ids.size());
    if (isWord(address))
        dx_.dxl_syncWrite_word(GATEWAY_PORT, count, address, ids.data(), values.data());
    else
        dx_.dxl_syncWrite_byte(GATEWAY_PORT, count, address, ids.data(), values.data());
}
