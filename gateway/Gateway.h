// The gateway as the programs built on it use it: servos behind the Bus
// interface, the core that turns a request into its reply, and the front end
// that serves it on a pseudo-terminal of the program's own, with its stop
// signals, trace and command line. The protocol 1.0 packets and the trace's
// words come with it, for a bus of packets.
#ifndef SERVO_GATEWAY_GATEWAY_H
#define SERVO_GATEWAY_GATEWAY_H

#include "Bus.h"
#include "CommandLine.h"
#include "Delivery.h"
#include "FrontEnd.h"
#include "GatewayCore.h"
#include "InstructionTable.h"
#include "Protocol1.h"
#include "Pty.h"
#include "RequestFrame.h"
#include "RequestLoop.h"
#include "SideInput.h"
#include "StopSignals.h"
#include "Trace.h"
#include "TraceWords.h"

#endif
