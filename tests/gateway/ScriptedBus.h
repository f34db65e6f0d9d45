// A protocol 1.0 bus that a test plays itself, byte by byte, on the master
// side of a pseudo-terminal: servo-gateway gets the slave, the test reads
// its packets and answers them. Bytes go both ways in the trace's hex form.
#ifndef SERVO_PANEL_TESTS_SCRIPTEDBUS_H
#define SERVO_PANEL_TESTS_SCRIPTEDBUS_H

#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "SimLine.h"

namespace bustest {

inline std::vector<uint8_t> bytesOf(const std::string& hex)
{
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 3)
        bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

class ScriptedBus {
public:
    ScriptedBus()
    {
        char name[256];
        if (openpty(&master_, &slave_, name, nullptr, nullptr) == 0)
            path_ = name;
    }
    ~ScriptedBus()
    {
        close(master_);
        close(slave_);
    }
    ScriptedBus(const ScriptedBus&) = delete;
    ScriptedBus& operator=(const ScriptedBus&) = delete;

    const std::string& path() const { return path_; }

    void send(const std::string& hex) const
    {
        std::vector<uint8_t> bytes = bytesOf(hex);
        ASSERT_EQ(static_cast<ssize_t>(bytes.size()), write(master_, bytes.data(), bytes.size()));
    }

    // The next whole packet the gateway sends, in hex; "" if none comes in time.
    std::string receivePacket(double seconds)
    {
        double deadline = simtest::monotonicSeconds() + seconds;
        for (;;) {
            size_t header = pending_.find("FF FF ");
            if (header != std::string::npos && pending_.size() >= header + 12) {
                int length = std::stoi(pending_.substr(header + 9, 2), nullptr, 16);
                size_t end = header + 3 * (4 + length) - 1;
                if (pending_.size() >= end) {
                    std::string packet = pending_.substr(header, end - header);
                    pending_.erase(0, std::min(pending_.size(), end + 1));
                    return packet;
                }
            }
            if (!readSome(deadline))
                return "";
        }
    }

    // Everything the gateway sent that comes within the time, in hex.
    std::string receiveAll(double seconds)
    {
        double deadline = simtest::monotonicSeconds() + seconds;
        while (readSome(deadline)) {
        }
        std::string all = pending_;
        pending_.clear();
        return all;
    }

private:
    bool readSome(double deadline)
    {
        int left = static_cast<int>((deadline - simtest::monotonicSeconds()) * 1000);
        struct pollfd p = {master_, POLLIN, 0};
        if (left <= 0 || poll(&p, 1, left) <= 0)
            return false;
        uint8_t chunk[4096];
        ssize_t n = read(master_, chunk, sizeof chunk);
        for (ssize_t i = 0; i < n; ++i) {
            char pair[4];
            std::snprintf(pair, sizeof pair, "%02X ", chunk[i]);
            pending_ += pair;
        }
        return n > 0;
    }

    int master_ = -1;
    int slave_ = -1;
    std::string path_;
    std::string pending_;
};

}  // namespace bustest

#endif
