// The pty front end of the simulators and of servo-gateway: a fresh
// pseudo-terminal whose path is the first line of standard output, an
// optional link to it, and (for the gateways) the request loop on it.
#ifndef GATEWAY_SIM_FRONTEND_H
#define GATEWAY_SIM_FRONTEND_H

#include "Gateway.h"
#include "Line.h"
#include "Options.h"
#include "Trace.h"

#include <string>

namespace sim {

// Opens the terminal, makes the link if one is asked for and prints the
// path; false after a message on failure. The program's name starts its
// messages.
bool announcePty(const char* program, const std::string& link, Pty& pty);
// Closes the terminal and removes the link.
void retirePty(const std::string& link, Pty& pty);

// Serves the gateway on its own terminal until the end; returns the exit
// status. Stop handlers must be installed.
int serveOnPty(const char* program, const Options& options, Gateway& gateway, const Trace& trace);

}  // namespace sim

#endif
