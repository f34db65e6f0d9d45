// A DevComm that records every request and answers with a canned reply,
// so the client can be tested without a line.
#ifndef SERVO_PANEL_TESTS_FAKECHANNEL_H
#define SERVO_PANEL_TESTS_FAKECHANNEL_H

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "DevCommUsb.h"

class FakeChannel : public DevComm {
public:
    struct Call {
        std::string request;
        const char* requestPtr;
        char* replyPtr;
        int replyLimit;
    };

    int openChannel() override { return 0; }
    bool isOpen() const override { return true; }
    const LineLoss* lineLoss() const override { return nullptr; }
    void closeChannel() override {}

    // Like a good exchange, stores at most replyLimit characters and a NUL.
    Exchange exchange(const char* request, char* reply, int replyLimit) override {
        calls.push_back({request, request, reply, replyLimit});
        if (outcome != Exchange::REPLY) return outcome;
        const size_t n = std::min(cannedReply.size(), static_cast<size_t>(replyLimit));
        std::memcpy(reply, cannedReply.data(), n);
        reply[n] = '\0';
        return Exchange::REPLY;
    }

    Exchange outcome = Exchange::REPLY;
    std::string cannedReply = "%01010100&FD";
    std::vector<Call> calls;
};

#endif
