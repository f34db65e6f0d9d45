// Fuzz target for servo-gateway's side of the bus: any bytes that can come
// back after an instruction packet, with the line's echo or without, and
// with statuses still owed by earlier packets or none, go through the reader
// that finds the addressed servo's status packet in them.
//
// Input: byte 0 picks the data bytes due (low 4 bits) and echo (bit 7),
// byte 1 the servo id, byte 2 what is owed by another request (bit 0: a
// PING, bit 1: a READ of as many bytes, bit 2: a READ of 2 bytes); the rest
// is what the bus sends back.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "OwedStatuses.h"
#include "Protocol1.h"
#include "StatusReader.h"

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "status: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3 || size > 4096) return 0;
    const size_t expected = data[0] & 0x0F;
    const bool echo = (data[0] & 0x80) != 0;
    const int id = data[1] % p1::kBroadcast;
    const std::vector<uint8_t> sent = p1::encode(id, p1::kRead, {36, static_cast<uint8_t>(expected)});
    gateway::OwedStatuses owed;
    const term::Instant start;
    if (data[2] & 1) owed.add(id, 0, 1, start, start);
    if (data[2] & 2) owed.add(id, expected, 1, start, start);
    if (data[2] & 4) owed.add(id, 2, 1, start, start);
    // No packet is sent while a status of its shape is owed to another request.
    if (owed.blocks(id, expected, 2)) return 0;
    owed.add(id, expected, 2, start, start);
    gateway::StatusReader reader(sent, expected, echo, owed);
    using State = gateway::StatusReader::State;
    State state = State::Waiting;
    size_t i = 3;
    for (; i < size && state == State::Waiting; ++i) state = reader.feed(data[i]);
    // Once it has decided, nothing that follows changes its mind.
    for (; i < size; ++i)
        if (reader.feed(data[i]) != state) fail("changed its mind");
    if (state == State::Done) {
        const bool errorOnly = reader.params().empty() && reader.error() != 0;
        if (reader.params().size() != expected && !errorOnly) fail("data bytes not as many as due");
        if (reader.error() & 0x80) fail("a servo's error byte set the timeout bit");
        // A refusal is taken only while no PING or write is owed, whose
        // status with flags would look the same; nothing settles one after.
        if (errorOnly && expected > 0 && owed.owes(id, 0))
            fail("took another packet's flags for a refusal");
        // A READ's own copy reads as error 0x02 with the address as data.
        if (reader.error() == p1::kRead &&
            reader.params() == std::vector<uint8_t>(sent.begin() + 5, sent.end() - 1))
            fail("took the packet's own copy for its status");
    }
    if (state == State::Failed && reader.why().empty()) fail("failed without saying why");
    return 0;
}
