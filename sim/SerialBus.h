// A real protocol 1.0 servo bus on a serial line. Each operation is one
// transaction: input left on the line is dropped, the instruction packet
// goes out, and the addressed servo's status packet is awaited for a time
// worked out from the packets' lengths, the rate, the servo's return delay
// and the adapter's latency, plus a margin; one retry at most, and all of a
// request's transactions within the gateway's budget for its reply.
//
// A servo's Status Return Level (register 16) and return delay (register 5)
// are read once, before the first write to it, so no status is awaited that
// will not come; a write to either, or to its id or rate, is followed by
// reading them afresh.
#ifndef GATEWAY_SIM_SERIALBUS_H
#define GATEWAY_SIM_SERIALBUS_H

#include "Bus.h"
#include "BusLine.h"
#include "Protocol1.h"
#include "Trace.h"

#include <cerrno>
#include <map>
#include <string>
#include <vector>

namespace sim {

class SerialBus : public Bus {
public:
    // All bus work of one request ends this long after it began, so the
    // reply reaches the client well inside its 100 ms.
    static constexpr double kRequestBudget = 0.070;
    // Above the bytes' own time: the host's scheduling, beside the adapter.
    static constexpr double kMargin = 0.010;

    // echo: the line hears every byte it sends, which is read back, checked
    // and dropped before the status packet.
    SerialBus(BusLine& line, const Trace& trace, bool echo);

    void beginRequest() override;
    int ping(int id) override;
    int read(int id, int address, int count, std::vector<uint8_t>& out) override;
    int write(int id, int address, const std::vector<uint8_t>& data) override;
    int regWrite(int id, int address, const std::vector<uint8_t>& data) override;
    int reset(int id) override;
    void action() override;
    void syncWrite(int address, int width, const std::vector<SyncEntry>& entries) override;

    int lineFd() const override { return line_.fd(); }
    void lineHungUp() override { line_.lost(EIO); }
    bool usable() const override { return !line_.gone(); }

    // One PING, no retry, outside any request: for a scan of the bus.
    bool probe(int id);

    // How long a transaction waits for its status packet.
    double timeout(size_t sent, size_t expected, int id) const;

private:
    struct Known {
        int statusLevel;     // register 16: 0 PING only, 1 and READ, 2 everything
        double returnDelay;  // seconds
    };
    struct Status {
        int error = 0;
        std::vector<uint8_t> params;
    };
    enum class Outcome { Status, None, Gone };

    int transact(int id, int code, const std::vector<uint8_t>& params, size_t expected,
                 Status& status, int attempts = 2);
    Outcome attempt(const p1::Packet& instruction, const std::vector<uint8_t>& packet,
                    size_t expected, double wait, Status& status);
    Outcome collect(const std::vector<uint8_t>& packet, size_t expected, double deadline,
                    Status& status);
    void noteEcho();
    void send(int id, int code, const std::vector<uint8_t>& params, const std::string& note);
    void readEcho(const std::vector<uint8_t>& packet, double deadline);
    int command(int code, int id, int address, const std::vector<uint8_t>& data);
    const Known* learn(int id);
    static bool touchesConfig(int address, size_t count);

    BusLine& line_;
    const Trace& trace_;
    bool echo_;
    bool echoNoted_ = false;
    double byteTime_;
    double requestDeadline_ = 0;
    std::map<int, Known> known_;
    // A registered write to a config register waits for ACTION.
    bool configPending_ = false;
};

}  // namespace sim

#endif
