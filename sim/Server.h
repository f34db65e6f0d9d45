// The request loop: characters from the line in, reply frames out, with the
// faults that the options ask for.
#ifndef GATEWAY_SIM_SERVER_H
#define GATEWAY_SIM_SERVER_H

#include "Frame.h"
#include "Gateway.h"
#include "Line.h"
#include "Options.h"
#include "Trace.h"

#include <random>
#include <string>

namespace sim {

class Server {
public:
    Server(const Options& options, Pty& pty, Gateway& gateway, const Trace& trace);

    // Serves until a stop request, the hangup fault or the loss of the bus;
    // returns the exit status.
    int run();

private:
    bool waitForInput();
    void readAvailable();
    void handleFrame(const std::string& frame);
    void pickChaos();
    bool sendReply(const std::string& text);
    bool sendPart(const std::string& out);
    bool writeReplyCharacters(const std::string& text);
    void hangUpInReply(const std::string& text);
    void stallClientOutput();
    void trace(const char* arrow, const std::string& frame, const std::string& what) const;

    const Options& options_;
    Options turn_;             // the faults for the request in hand
    std::mt19937 chaos_;
    bool chaosAbsent_ = false;
    Pty& pty_;
    Gateway& gateway_;
    const Trace& trace_;
    FrameReader reader_;
    double frameStart_ = 0;    // when the current frame's '%' came in
    long answered_ = 0;
    bool hungUp_ = false;
};

}  // namespace sim

#endif
