// Helpers for talking to gateway-sim in tests: request frames built by hand,
// replies checked and split into bytes, and a bare line client for the
// cases where the raw characters on the line matter.
#ifndef SERVO_PANEL_TESTS_SIMLINE_H
#define SERVO_PANEL_TESTS_SIMLINE_H

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "DevCommUsb.h"

namespace simtest {

// '%', the bytes as hex pairs, '&', and the checksum that zeroes the sum.
inline std::string frame(const std::vector<int>& bytes)
{
    std::string text = "%";
    int sum = 0;
    char pair[8];
    for (int b : bytes) {
        std::snprintf(pair, sizeof pair, "%02X", b & 0xFF);
        text += pair;
        sum += b;
    }
    std::snprintf(pair, sizeof pair, "&%02X", -sum & 0xFF);
    return text + pair;
}

// The bytes of a well-formed frame (header, length, data), or an empty
// vector if the text is not one or its checksum does not hold.
inline std::vector<int> frameBytes(const std::string& text)
{
    std::vector<int> bytes;
    if (text.size() < 10 || text[0] != '%' || text[text.size() - 3] != '&')
        return {};
    std::string digits = text.substr(1, text.size() - 4) + text.substr(text.size() - 2);
    int sum = 0;
    for (size_t i = 0; i + 1 < digits.size(); i += 2) {
        int b = std::stoi(digits.substr(i, 2), nullptr, 16);
        bytes.push_back(b);
        sum += b;
    }
    if ((sum & 0xFF) != 0 || bytes[2] != static_cast<int>(bytes.size()) - 4)
        return {};
    bytes.pop_back();
    return bytes;
}

// The reply's data bytes (status first), or {-1} when there was no valid reply.
inline std::vector<int> replyData(DevCommUsb& line, const std::string& request, int limit)
{
    char reply[64] = {0};
    if (!line.txRx(request.c_str(), reply, limit))
        return {-1};
    std::vector<int> bytes = frameBytes(reply);
    if (bytes.empty())
        return {-1};
    return std::vector<int>(bytes.begin() + 3, bytes.end());
}

inline double monotonicSeconds()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec * 1e-9;
}

// The slave side opened plainly: what was written comes back character for
// character, with the number of reads it took.
class RawLine {
public:
    explicit RawLine(const std::string& path) : fd_(open(path.c_str(), O_RDWR | O_NOCTTY)) {}
    ~RawLine()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    RawLine(const RawLine&) = delete;
    RawLine& operator=(const RawLine&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    int fd() const { return fd_; }

    bool send(const std::string& text) const
    {
        return write(fd_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    }

    // Collects characters until `count` have come, the line ends, or the
    // deadline passes.
    std::string receive(size_t count, double seconds)
    {
        std::string text;
        double deadline = monotonicSeconds() + seconds;
        hungUp_ = false;
        reads_ = 0;
        while (text.size() < count) {
            int left = static_cast<int>((deadline - monotonicSeconds()) * 1000);
            if (left <= 0)
                break;
            struct pollfd p = {fd_, POLLIN, 0};
            int r = poll(&p, 1, left);
            if (r < 0 && errno == EINTR)
                continue;
            if (r <= 0)
                break;
            char chunk[64];
            ssize_t n = read(fd_, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                hungUp_ = true;
                break;
            }
            ++reads_;
            text.append(chunk, static_cast<size_t>(n));
        }
        return text;
    }

    bool hungUp() const { return hungUp_; }
    int reads() const { return reads_; }

private:
    int fd_;
    bool hungUp_ = false;
    int reads_ = 0;
};

}  // namespace simtest

#endif
