// The reply decoder of the client, apart from the operations that use it.
#ifndef SERVO_CLIENT_REPLYDECODER_H
#define SERVO_CLIENT_REPLYDECODER_H

#include "DxComm.h"

// Decodes the frame in rxBuffer into rxData: the data length of a frame
// that was accepted, or -1. A failed checksum is said unless quiet.
int decodeReply(DxComm& dx, bool quiet);

#endif
