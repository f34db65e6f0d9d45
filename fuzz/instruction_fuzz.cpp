// Fuzz target for servo-bus-sim's side of the bus: any bytes a master can
// put on the bus go through the packet reader and the simulated servos, and
// every status packet they answer with must be well formed, the addressed
// servo's, and never the answer to a broadcast.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "Gateway.h"
#include "Simulators.h"

namespace {

[[noreturn]] void fail(const char* what, const p1::Packet& in) {
    std::fprintf(stderr, "instruction: %s: %s\n", what, gateway::describeInstruction(in).c_str());
    std::abort();
}

// Time moves on by a millisecond a packet, so motion is worked out too.
term::Instant fakeNow;
term::Instant fakeClock() { return fakeNow; }

void checkAnswer(const p1::Packet& in, const sim::BusAnswer& answer) {
    if (answer.replies() && in.id == p1::kBroadcast) fail("answered a broadcast", in);
    for (const sim::ServoStatus& status : answer.statuses) {
        if (status.returnDelay < 0 || status.returnDelay > 254 * 2e-6) fail("return delay", in);
        // The same reader takes the answer back: one packet, ending at its last byte.
        p1::PacketReader reader;
        for (size_t i = 0; i < status.packet.size(); ++i) {
            p1::PacketReader::Event e = reader.feed(status.packet[i]);
            bool last = i + 1 == status.packet.size();
            if ((e == p1::PacketReader::Event::Packet) != last) fail("status packet malformed", in);
        }
        if (reader.packet().id != in.id) fail("status from another id", in);
        if (reader.packet().code & 0x80) fail("error byte with bit 7", in);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    fakeNow = term::Instant();
    sim::SimulatedBus bus({}, fakeClock);
    sim::BusDevice device(bus);
    p1::PacketReader reader;
    for (size_t i = 0; i < size; ++i) {
        p1::PacketReader::Event e = reader.feed(data[i]);
        if (e != p1::PacketReader::Event::Packet && e != p1::PacketReader::Event::BadChecksum)
            continue;
        fakeNow += std::chrono::milliseconds(1);
        checkAnswer(reader.packet(),
                    device.answer(reader.packet(), e == p1::PacketReader::Event::Packet, 1e6));
    }
    return 0;
}
