/*
 * Packs a reply's data under its request's own instruction and port, and turns the terminal's send
 * result into Yes or No.
 */
#include "Delivery.h"

#include "GatewayFrame.h"

namespace gateway {

std::string DirectDelivery::replyFrame(const Request& request, const Reply& reply)
{
    return frame::encode(static_cast<uint8_t>(request.instruction),
                         static_cast<uint8_t>(request.port), reply.data);
}

Delivery::Sent DirectDelivery::send(const std::string& text)
{
    return pty_.send(text) ? Sent::Yes : Sent::No;
}

}  // namespace gateway
