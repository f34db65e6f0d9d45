#include "SimulatedBus.h"

#include <cstddef>

namespace sim {

namespace {

// Far enough apart that a user can tell the servos apart at a glance; the
// first two are where servos 1 and 2 have always started.
constexpr int kStartPosition[] = {512, 256, 768, 384, 640, 128, 896};

}  // namespace

// The last field is the baud register value: 2000000 / (1 + 1) = 1000000 baud.
const std::vector<ServoSetup>& SimulatedBus::defaultServos()
{
    static const std::vector<ServoSetup> servos = {ServoSetup{1, 12, 1}, ServoSetup{2, 12, 1}};
    return servos;
}

SimulatedBus::SimulatedBus(const std::vector<ServoSetup>& servos, const std::set<int>& absentIds,
                           Clock clock)
    : clock_(clock)
{
    term::Instant now = clock_();
    constexpr size_t positions = sizeof kStartPosition / sizeof kStartPosition[0];
    for (size_t i = 0; i < servos.size(); ++i)
        seats_.push_back({SimulatedServo(servos[i], kStartPosition[i % positions], now),
                          absentIds.count(servos[i].id) > 0, 0});
}

// Matches on the ids held at the time of the call, so it must run before any servo is given
// another id. Afterwards the flags stay with the seat.
void SimulatedBus::raiseErrorFlags(const std::map<int, int>& flags)
{
    for (Seat& seat : seats_) {
        auto raised = flags.find(seat.servo.id());
        if (raised != flags.end())
            seat.raised = raised->second;
    }
}

std::vector<SimulatedServo*> SimulatedBus::answering(int id)
{
    std::vector<SimulatedServo*> servos;
    for (Seat& seat : seats_)
        if (!seat.absent && seat.servo.id() == id)
            servos.push_back(&seat.servo);
    return servos;
}

std::vector<SimulatedServo*> SimulatedBus::present()
{
    std::vector<SimulatedServo*> servos;
    for (Seat& seat : seats_)
        if (!seat.absent)
            servos.push_back(&seat.servo);
    return servos;
}

// None and several both give nullptr, because the gateway hears no valid status in either case.
SimulatedBus::Seat* SimulatedBus::alone(int id)
{
    Seat* found = nullptr;
    for (Seat& seat : seats_) {
        if (seat.absent || seat.servo.id() != id)
            continue;
        if (found)
            return nullptr;
        found = &seat;
    }
    return found;
}

// Each operation reaches every servo at the id, as every servo on a bus
// hears the packet; only a servo alone there is heard back.
int SimulatedBus::toAll(int id, const std::function<int(SimulatedServo&)>& operation)
{
    // Looked up before the operation as well: after a write to the id register, the old id would
    // find nobody and a good write would report 0x80.
    Seat* seat = alone(id);
    // Taken first: the operation may give them another id.
    std::vector<SimulatedServo*> servos = answering(id);
    int status = 0;
    for (SimulatedServo* s : servos)
        status = operation(*s);
    // Only a lone servo's status counts, so the loop overwriting it does no harm. Raised flags
    // 0x24 with a range error 0x08 give 0x2C.
    return seat ? seat->raised | status : int{DEVICE_TIMEOUT_BIT};
}

// Servos that share the id all answer, and a gateway hears their statuses
// garble each other: something answered, but not readably (0x90), where an
// empty id is silence (0x80).
int SimulatedBus::ping(int id)
{
    int status = toAll(id, [](SimulatedServo&) { return 0; });
    if (answering(id).size() > 1)
        status |= CHECKSUM_ERROR;
    return status;
}

int SimulatedBus::read(int id, int address, int count, std::vector<uint8_t>& out)
{
    // Sized and zeroed first, so out holds count bytes even when no servo fills them.
    out.assign(static_cast<size_t>(count), 0);
    return toAll(id, [&](SimulatedServo& s) { return s.read(address, count, out.data(), clock_()); });
}

int SimulatedBus::write(int id, int address, const std::vector<uint8_t>& data)
{
    return toAll(id, [&](SimulatedServo& s) { return s.write(address, data, clock_()); });
}

int SimulatedBus::regWrite(int id, int address, const std::vector<uint8_t>& data)
{
    return toAll(id, [&](SimulatedServo& s) { return s.registerWrite(address, data, clock_()); });
}

int SimulatedBus::reset(int id)
{
    return toAll(id, [&](SimulatedServo& s) {
        s.reset(clock_());
        return 0;
    });
}

void SimulatedBus::action()
{
    // A servo with nothing registered returns an error, which is dropped here.
    for (SimulatedServo* s : present())
        s->action(clock_());
}

void SimulatedBus::syncWrite(int address, int, const std::vector<gateway::SyncEntry>& entries)
{
    // Servos are looked up anew for each entry, so an entry that changes an id affects which
    // servos later entries reach.
    for (const gateway::SyncEntry& entry : entries)
        for (SimulatedServo* s : answering(entry.id))
            s->write(address, entry.data, clock_());
}

}  // namespace sim
