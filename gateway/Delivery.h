// The steps by which the request loop takes a request in and delivers its
// reply. DirectDelivery is the plain gateway's: every request handled, every
// reply sent at once as the core gave it. A program may put a layer around
// it that changes some steps and hands the others on (gateway-sim's faults).
#ifndef SERVO_GATEWAY_DELIVERY_H
#define SERVO_GATEWAY_DELIVERY_H

#include "RequestFrame.h"
#include "GatewayCore.h"
#include "Pty.h"

#include <cstddef>
#include <string>

namespace gateway {

class Delivery {
public:
    enum class Sent {
        Yes,
        No,          // the line did not take it
        Abandoned,   // nothing more is done for this request
    };

    virtual ~Delivery() = default;

    // A request that parsed, before the core has it: its frame took length
    // characters, the first of which came at `arrived`. False: it gets no
    // reply. note: words added to the request's trace line.
    virtual bool beforeHandling(const Request& request, size_t length, term::Instant arrived,
                                std::string& note) = 0;
    // The core's reply, which may be changed; false: none goes out.
    virtual bool beforeReply(const Request& request, Reply& reply) = 0;
    virtual std::string replyFrame(const Request& request, const Reply& reply) = 0;
    // Writes a reply frame to the client.
    virtual Sent send(const std::string& text) = 0;
    // After the reply, or after none went out.
    virtual void afterReply() = 0;
    // Whether the line was closed: the loop ends then.
    virtual bool lineClosed() const = 0;
};

class DirectDelivery : public Delivery {
public:
    explicit DirectDelivery(Pty& pty) : pty_(pty) {}

    bool beforeHandling(const Request&, size_t, term::Instant, std::string&) override
    {
        return true;
    }
    bool beforeReply(const Request&, Reply&) override { return true; }
    std::string replyFrame(const Request& request, const Reply& reply) override;
    Sent send(const std::string& text) override;
    void afterReply() override {}
    bool lineClosed() const override { return false; }

private:
    Pty& pty_;
};

}  // namespace gateway

#endif
