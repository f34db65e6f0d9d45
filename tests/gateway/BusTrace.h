// Helpers for servo-gateway tests: protocol 1.0 packets written out by hand,
// and the --trace lines of servo-gateway and servo-bus-sim taken apart.
#ifndef SERVO_PANEL_TESTS_BUSTRACE_H
#define SERVO_PANEL_TESTS_BUSTRACE_H

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace bustest {

// FF FF id length instruction params checksum, in the trace's hex form. The
// checksum is worked out here, apart from the code under test.
inline std::string packet(int id, int code, const std::vector<int>& params)
{
    std::vector<int> bytes = {0xFF, 0xFF, id, static_cast<int>(params.size()) + 2, code};
    bytes.insert(bytes.end(), params.begin(), params.end());
    int sum = 0;
    for (size_t i = 2; i < bytes.size(); ++i)
        sum += bytes[i];
    bytes.push_back(~sum & 0xFF);
    std::string text;
    char pair[4];
    for (int b : bytes) {
        std::snprintf(pair, sizeof pair, "%02X", b & 0xFF);
        text += (text.empty() ? "" : " ") + std::string(pair);
    }
    return text;
}

struct TraceLine {
    std::string arrow;
    std::string text;
    std::string what;
};

// "  12.3 ms  <- TEXT  WHAT" into its parts; lines of another form are skipped.
inline std::vector<TraceLine> traceLines(const std::string& trace)
{
    std::vector<TraceLine> lines;
    std::istringstream in(trace);
    std::string line;
    while (std::getline(in, line)) {
        size_t at = line.find(" ms  ");
        if (at == std::string::npos || line.size() < at + 8)
            continue;
        TraceLine t;
        t.arrow = line.substr(at + 5, 2);
        std::string rest = line.substr(at + 8);
        size_t gap = rest.find("  ");
        t.text = rest.substr(0, gap);
        t.what = gap == std::string::npos ? "" : rest.substr(gap + 2);
        lines.push_back(t);
    }
    return lines;
}

// The texts of the lines with this arrow, in order.
inline std::vector<std::string> texts(const std::string& trace, const std::string& arrow)
{
    std::vector<std::string> found;
    for (const TraceLine& t : traceLines(trace))
        if (t.arrow == arrow)
            found.push_back(t.text);
    return found;
}

}  // namespace bustest

#endif
