// The serial line to a servo bus, for servo-gateway: opened with an exclusive
// advisory lock, raw 8N1 at the bus rate, low latency where the driver offers
// it, and given back as it was found. Reads and writes never block past the
// deadline they are given, and give way to a stop request. A line that goes
// away (the adapter unplugged) is closed at once, and may be opened again by
// its path when the device is back there.
#ifndef SERVO_GATEWAY_BUSLINE_H
#define SERVO_GATEWAY_BUSLINE_H

#include "Terminal.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace gateway {

class BusLine {
public:
    BusLine() = default;
    ~BusLine() { close(); }
    BusLine(const BusLine&) = delete;
    BusLine& operator=(const BusLine&) = delete;

    // On failure error says what failed and why, and nothing is held.
    bool open(const std::string& path, long baud, std::string& error);
    // Gives the settings back and closes the line, which drops the lock.
    void close();

    int fd() const { return line_.fd(); }
    const std::string& path() const { return path_; }
    long baud() const { return baud_; }
    // The adapter's delay in handing received bytes on, and where the figure
    // comes from, for the trace.
    double latency() const { return latency_; }
    const std::string& latencySource() const { return latencySource_; }

    // Writes all of data by the deadline, without blocking; false if it
    // could not.
    bool writeAll(const uint8_t* data, size_t size, const term::Deadline& deadline);
    // Waits until what was written has left the driver's buffer; false if
    // some is still there at the deadline.
    bool awaitSent(const term::Deadline& deadline);
    // Discards output not yet sent, so that it never goes out late.
    void discardOutput();
    enum class Read { Data, Timeout, Gone };
    // Appends what arrives to out: returns once something came, at the
    // deadline, or when the line is gone.
    Read readSome(std::vector<uint8_t>& out, const term::Deadline& deadline);
    // Appends what is there now to out, without waiting: Timeout for nothing.
    Read readNow(std::vector<uint8_t>& out);

    // The line went away: says so once, with the system's message, and
    // closes it; its settings went with the device.
    void lost(int error);
    bool gone() const { return gone_; }

    // Whether a line that went away is waited for (true) or ends the program.
    void waitForReturn(bool wait) { returnWanted_ = wait; }
    // Only a path that leads to the same device when it comes back is waited
    // for: not a pseudo-terminal named by its own path, whose number goes to
    // the next terminal opened, whoever's.
    bool awaitsReturn() const { return returnWanted_ && !pseudoTerminal_; }
    // Opens the line again by its path, as at start, once a device is there:
    // says it is back. What keeps a device there from being taken (no
    // permission, another program's lock) is said once it has lasted a
    // moment, and once only; no device there is waited for in silence.
    bool reopen();

private:
    // Opens path_ as open does; absent: it failed as no device is there.
    bool take(long baud, std::string& error, bool& absent);
    bool configure(long baud, std::string& error);
    void refused(const std::string& error);
    void findLatency();
    // Whether an error means the device is no longer there.
    bool checkError(int error);

    term::Terminal line_;
    std::string path_;
    long baud_ = 0;
    double latency_ = 0.001;
    std::string latencySource_;
    bool gone_ = false;
    bool returnWanted_ = false;
    bool pseudoTerminal_ = false;
    // While the line is gone: what keeps it from being taken, since when,
    // and what of that has been said.
    std::string refusal_;
    term::Instant refusalSince_;
    std::vector<std::string> refusalsTold_;
};

}  // namespace gateway

#endif
