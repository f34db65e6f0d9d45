// The gateway: takes a parsed request, runs it on the servos behind port 1,
// and says what the reply carries.
#ifndef GATEWAY_SIM_GATEWAY_H
#define GATEWAY_SIM_GATEWAY_H

#include "ControlTable.h"
#include "Frame.h"

#include <set>
#include <string>
#include <vector>

namespace sim {

// Set in the status byte when the addressed servo does not answer.
constexpr int kDeviceTimeout = 0x80;
constexpr int kServoPort = 1;

struct Reply {
    std::vector<uint8_t> data;   // status byte first; empty for the no-data replies
    std::string meaning;         // the request, in words, for the trace
    std::string outcome;         // the reply, in words, for the trace
};

class Gateway {
public:
    // absentIds: servos that are there but never answer.
    Gateway(std::set<int> absentIds, double now);

    Reply handle(const Request& request, double now);

private:
    Servo* find(int port, int id);
    static std::string describeTarget(const Request& request);
    int run(Servo& servo, const Request& request, double now, Reply& reply);
    void pointToPoint(const Request& request, double now, Reply& reply);
    void syncWrite(const Request& request, double now, Reply& reply);
    void action(const Request& request, double now, Reply& reply);

    std::vector<Servo> servos_;
    std::set<int> absent_;
};

}  // namespace sim

#endif
