// Servos behind a fake channel, for the panel's actions without a line or a
// window: each channel the panel opens decodes its requests, answers them
// from the servos' registers (or for an absent servo with the gateway's
// timeout bit) and records them on the bus, in order; a request may go
// unanswered, or be answered garbled, as a gateway's may. While busy is set the
// line is held by another program and no channel opens: opened step by step,
// a channel waits lockWaitSteps steps for it, then gives up.
#ifndef SERVO_PANEL_TESTS_SERVOBUS_H
#define SERVO_PANEL_TESTS_SERVOBUS_H

#include <cstdint>
#include <cstddef>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ControlTable.h"
#include "DevCommUsb.h"
#include "GatewayFrame.h"
#include "Instructions.h"
#include "PanelLine.h"
#include "StatusFlags.h"

struct ServoBus {
    std::map<int, std::map<int, int>> registers;  // servo -> address -> value
    std::set<int> absent;
    std::set<int> present;  // when not empty, the only servos there are
    // Ids two servos share: their statuses garble each other, and the
    // gateway answers 0x80 with the Checksum flag.
    std::set<int> shared;
    std::set<std::string> unanswered;  // requests the gateway does not answer
    bool silent = false;               // nor any
    bool garbled = false;              // every reply's checksum is off by one
    std::vector<std::string> requests;
    bool busy = false;
    int lockWaitSteps = 0;
    int openChannels = 0;  // channels that hold the line now
    // The line goes away with the request of this number (0 for the first):
    // it is written, and the exchange finds the line lost.
    size_t lineLostAt = SIZE_MAX;

    // What makes the channels of a PanelLine that reach these servos.
    PanelLine::Opener opener();
};

// The request frames, as the client builds them.
inline std::string requestFrame(int code, std::vector<uint8_t> data) {
    return frame::encode(static_cast<uint8_t>(code), GATEWAY_PORT, data);
}
inline std::string ping(int id) { return requestFrame(PING, {uint8_t(id)}); }
inline std::string readByte(int id, int address) {
    return requestFrame(READ_BYTE, {uint8_t(id), uint8_t(address)});
}
inline std::string readWord(int id, int address) {
    return requestFrame(READ_WORD, {uint8_t(id), uint8_t(address)});
}
inline std::string writeWord(int id, int address, int value) {
    return requestFrame(WRITE_WORD, {uint8_t(id), uint8_t(address), uint8_t(value & 0xFF),
                                     uint8_t((value >> 8) & 0xFF)});
}

class ServoBusChannel : public DevComm {
public:
    explicit ServoBusChannel(ServoBus& bus) : bus_(bus) {}

    ~ServoBusChannel() override { closeChannel(); }

    int openChannel() override {
        setOpen(!bus_.busy);
        return open_ ? 0 : -1;
    }
    Opening openStep() override {
        if (!bus_.busy) {
            setOpen(true);
            return Opening::OPEN;
        }
        return ++waits_ <= bus_.lockWaitSteps ? Opening::WAITING : Opening::BUSY;
    }
    void closeChannel() override { setOpen(false); }
    bool isOpen() const override { return open_; }
    const LineLoss* lineLoss() const override { return gone_ ? &loss_ : nullptr; }

    Exchange exchange(const char* request, char* reply, int replyLimit) override {
        if (!open_)
            return Exchange::NOT_OPEN;
        if (gone_)
            return Exchange::LINE_GONE;
        bus_.requests.push_back(request);
        if (bus_.requests.size() == bus_.lineLostAt + 1)
            gone_ = true;
        if (gone_)
            return Exchange::LINE_GONE;
        if (bus_.silent || bus_.unanswered.count(request))
            return Exchange::TIMED_OUT;
        std::vector<uint8_t> in = bytesOf(request);
        const int code = in[0], id = in.size() > 3 ? in[3] : 0;
        const int address = in.size() > 4 ? in[4] : 0;
        const bool answers =
            !bus_.absent.count(id) && (bus_.present.empty() || bus_.present.count(id));
        const uint8_t status = bus_.shared.count(id) ? uint8_t(DEVICE_TIMEOUT_BIT | CHECKSUM_ERROR)
                               : answers             ? 0
                                                     : uint8_t(DEVICE_TIMEOUT_BIT);
        std::map<int, int>& regs = bus_.registers[id];
        std::vector<uint8_t> out = {status};
        if (code == READ_WORD || code == READ_BYTE) {
            const int value = answers ? regs[address] : 0;
            out.push_back(uint8_t(value & 0xFF));
            if (code == READ_WORD)
                out.push_back(uint8_t((value >> 8) & 0xFF));
        } else if (answers && code == WRITE_WORD) {
            regs[address] = in[5] | in[6] << 8;
        } else if (answers && code == WRITE_BYTE) {
            regs[address] = in[5];
        }
        const std::string text = frame::encode(uint8_t(code), GATEWAY_PORT, out, bus_.garbled);
        if (static_cast<int>(text.size()) > replyLimit)
            return Exchange::REJECTED;
        std::memcpy(reply, text.c_str(), text.size() + 1);
        return Exchange::REPLY;
    }

private:
    void setOpen(bool open) {
        bus_.openChannels += int(open) - int(open_);
        open_ = open;
    }

    static std::vector<uint8_t> bytesOf(const std::string& request) {
        std::vector<uint8_t> bytes;
        for (size_t i = 1; i + 1 < request.size() && request[i] != '&'; i += 2)
            bytes.push_back(uint8_t(frame::hexValue(request[i]) << 4 | frame::hexValue(request[i + 1])));
        return bytes;
    }

    ServoBus& bus_;
    bool open_ = false;
    int waits_ = 0;
    bool gone_ = false;
    LineLoss loss_{"Comm channel: Input/output error", 5};
};

inline PanelLine::Opener ServoBus::opener() {
    return [this] { return std::make_unique<ServoBusChannel>(*this); };
}

#endif
