// The request loop: characters from the client in, whole request frames to
// the core, its replies out, each step traced. How a request is taken in
// and its reply delivered goes through a Delivery.
#ifndef SERVO_GATEWAY_REQUESTLOOP_H
#define SERVO_GATEWAY_REQUESTLOOP_H

#include "Delivery.h"
#include "RequestFrame.h"
#include "GatewayCore.h"
#include "SideInput.h"
#include "Pty.h"
#include "Trace.h"

#include <string>

namespace gateway {

class RequestLoop {
public:
    RequestLoop(Pty& pty, Core& core, const Trace& trace, Delivery& delivery);

    // Reads input too, between requests.
    void alsoServe(SideInput& input) { side_ = &input; }

    // Serves until a stop request, the line's closing or the loss of a bus
    // that is not waited for; returns the exit status.
    int run();

private:
    bool waitForInput();
    void readAvailable();
    void handleFrame(const std::string& frame);
    void deliver(const Request& request, Reply& reply);
    bool serving() const;

    Pty& pty_;
    Core& core_;
    const Trace& trace_;
    Delivery& delivery_;
    FrameReader reader_;
    term::Instant frameStart_;    // when the current frame's '%' came in
    SideInput* side_ = nullptr;
};

}  // namespace gateway

#endif
