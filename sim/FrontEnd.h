// The pty front end that gateway-sim and servo-gateway share: a fresh
// pseudo-terminal whose path is the first line of standard output, an
// optional link to it, and the request loop on it until the end.
#ifndef GATEWAY_SIM_FRONTEND_H
#define GATEWAY_SIM_FRONTEND_H

#include "Gateway.h"
#include "Options.h"
#include "Trace.h"

namespace sim {

// Serves the gateway on its own terminal; returns the exit status. The
// program's name starts its messages. Stop handlers must be installed.
int serveOnPty(const char* program, const Options& options, Gateway& gateway, const Trace& trace);

}  // namespace sim

#endif
