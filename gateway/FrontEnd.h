// The front end of servo-gateway, which the simulators share: a fresh
// pseudo-terminal whose path is the first line of standard output, an
// optional link to it, and the plain request loop on it.
#ifndef SERVO_GATEWAY_FRONTEND_H
#define SERVO_GATEWAY_FRONTEND_H

#include "GatewayCore.h"
#include "Pty.h"
#include "Trace.h"

#include <string>

namespace gateway {

// The options every program with a terminal of its own takes.
struct FrontOptions {
    std::string link;          // symbolic link to the slave side, if any
    bool trace = false;
};

// Opens the terminal (unless the caller has, to set it up first), makes the
// link if one is asked for and prints the path; false after a message on
// failure. The program's name starts its messages.
bool announcePty(const char* program, const std::string& link, Pty& pty);
// Closes the terminal and removes the link.
void retirePty(const std::string& link, Pty& pty);

// Serves the gateway on its own terminal until the end, every reply sent
// as the core gives it; returns the exit status. Stop handlers must be
// installed.
int serveOnPty(const char* program, const FrontOptions& options, Core& core,
               const Trace& trace);

}  // namespace gateway

#endif
