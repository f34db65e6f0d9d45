// Fuzz target for servo-gateway's side of the bus: any bytes that can come
// back after an instruction packet, with the line's echo or without, go
// through the reader that finds the addressed servo's status packet in them.
//
// Input: byte 0 picks the data bytes due (low 4 bits) and echo (bit 7),
// byte 1 the servo id; the rest is what the bus sends back.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "Protocol1.h"
#include "StatusReader.h"

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "status: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > 4096) return 0;
    const size_t expected = data[0] & 0x0F;
    const bool echo = (data[0] & 0x80) != 0;
    const int id = data[1] % p1::kBroadcast;
    const std::vector<uint8_t> sent = p1::encode(id, p1::kRead, {36, static_cast<uint8_t>(expected)});
    sim::StatusReader reader(sent, expected, echo);
    using State = sim::StatusReader::State;
    State state = State::Waiting;
    size_t i = 2;
    for (; i < size && state == State::Waiting; ++i) state = reader.feed(data[i]);
    // Once it has decided, nothing that follows changes its mind.
    for (; i < size; ++i)
        if (reader.feed(data[i]) != state) fail("changed its mind");
    if (state == State::Done) {
        if (reader.params().size() != expected) fail("data bytes not as many as due");
        if (reader.error() & 0x80) fail("a servo's error byte set the timeout bit");
    }
    if (state == State::Failed && reader.why().empty()) fail("failed without saying why");
    if (echo && reader.echoes() != 0) fail("counted an echo that --echo reads back");
    return 0;
}
