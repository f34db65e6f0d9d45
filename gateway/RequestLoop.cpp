#include "RequestLoop.h"

#include "StopSignals.h"

namespace gateway {

RequestLoop::RequestLoop(Pty& pty, Core& core, const Trace& trace, Delivery& delivery)
    : pty_(pty), core_(core), trace_(trace), delivery_(delivery)
{
    pty_.onRawRestored([this](const std::string& what) {
        trace_.line("--", "", "a client set the terminal to " + what + "; made it raw again");
    });
}

int RequestLoop::run()
{
    while (serving()) {
        if (waitForInput())
            readAvailable();
    }
    return core_.bus().usable() ? 0 : 1;
}

bool RequestLoop::serving() const
{
    return !stopRequested && !delivery_.lineClosed() && core_.bus().usable();
}

bool RequestLoop::waitForInput()
{
    // A bus line that went away is looked for between requests, also while
    // they keep coming.
    Bus& bus = core_.bus();
    term::Deadline due = bus.returnDue();
    if (due.passed()) {
        bus.lookForReturn();
        due = bus.returnDue();
    }
    // The bus line is watched for a hangup only; its input waits for the
    // next request, which drops it.
    bool busHungUp = false;
    bool sideReady = false;
    bool ready = awaitClient(pty_, bus.lineFd(), busHungUp, due, side_ ? side_->fd() : -1,
                             &sideReady);
    if (busHungUp)
        bus.lineHungUp();
    if (sideReady)
        side_->readable();
    return ready;
}

void RequestLoop::readAvailable()
{
    char chunk[256];
    ssize_t n = pty_.receive(chunk, sizeof chunk);
    if (n == 0)
        return;
    term::Instant now = term::now();
    for (ssize_t i = 0; i < n && serving(); ++i) {
        if (chunk[i] == frame::START)
            frameStart_ = now;
        if (reader_.feed(chunk[i]))
            handleFrame(reader_.frame());
        if (reader_.takeOverflows() > 0)
            trace_.line("<-", "", "dropped a frame over " + std::to_string(FrameReader::kLimit) +
                                      " characters without '&'");
    }
}

void RequestLoop::handleFrame(const std::string& frame)
{
    if (pty_.isOwnEcho(frame)) {
        trace_.line("<-", frame, "no reply: this gateway's own reply, which the terminal echoed");
        return;
    }
    Request request;
    ParseResult parsed = parseRequest(frame, request);
    if (parsed != ParseResult::Ok) {
        trace_.line("<-", frame, std::string("no reply: ") + describe(parsed));
        return;
    }
    std::string note;
    if (!delivery_.beforeHandling(request, frame.size(), frameStart_, note))
        return;
    if (trace_.enabled())
        trace_.line("<-", frame, Core::describe(request) + note);
    Reply reply = core_.handle(request);
    // A bus gone for good, or bus work cut short by a stop, gets no reply
    // (it could only say the servo did not answer): the client sees its
    // line close. A bus whose line is waited for answers as it is.
    if (!core_.bus().usable() || stopRequested)
        return;
    deliver(request, reply);
}

void RequestLoop::deliver(const Request& request, Reply& reply)
{
    if (delivery_.beforeReply(request, reply)) {
        std::string text = delivery_.replyFrame(request, reply);
        Delivery::Sent sent = delivery_.send(text);
        if (sent == Delivery::Sent::Abandoned)
            return;
        if (sent == Delivery::Sent::Yes)
            trace_.line("->", text, reply.outcome);
        else if (!stopRequested)
            trace_.line("->", text, "reply not delivered: the line does not take it");
    }
    delivery_.afterReply();
}

}  // namespace gateway
