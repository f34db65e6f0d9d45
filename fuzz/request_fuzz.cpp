// Fuzz target for the simulator's side of the line: any byte stream a client
// can write goes through the frame reader, the strict request parser and the
// gateway, and every reply it builds must be a well-formed frame.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Gateway.h"
#include "Instructions.h"
#include "Simulators.h"

namespace {

[[noreturn]] void fail(const char* what, const std::string& text) {
    std::fprintf(stderr, "request: %s: %s\n", what, text.c_str());
    std::abort();
}

// A reply is '%', header, length, data, '&' and checksum, all in range.
void checkReply(const gateway::Request& request, const gateway::Reply& reply) {
    const int expected = gateway::replyDataLength(request.instruction);
    if (expected < 0) fail("reply to an unknown instruction", instructionName(request.instruction));
    if (static_cast<int>(reply.data.size()) != expected) fail("reply length", reply.outcome);
    const std::string text = frame::encode(static_cast<uint8_t>(request.instruction),
                                           static_cast<uint8_t>(request.port), reply.data);
    gateway::Request back;
    if (text.size() != 10 + 2 * reply.data.size()) fail("frame size", text);
    // The gateway's own reader takes it back: the frame's checksum must hold.
    if (gateway::parseRequest(text, back) == gateway::ParseResult::BadChecksum) fail("checksum", text);
}

// Time moves on by 10 ms a request, so motion is worked out too.
term::Instant fakeNow;
term::Instant fakeClock() { return fakeNow; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    fakeNow = term::Instant();
    sim::SimulatedBus bus({}, fakeClock);
    gateway::Core core(bus);
    gateway::FrameReader reader;
    for (size_t i = 0; i < size; ++i) {
        if (!reader.feed(static_cast<char>(data[i]))) continue;
        gateway::Request request;
        if (gateway::parseRequest(reader.frame(), request) != gateway::ParseResult::Ok) continue;
        fakeNow += std::chrono::milliseconds(10);
        checkReply(request, core.handle(request));
    }
    reader.takeOverflows();
    return 0;
}
