// The --trace lines on standard error: time since start, an arrow, the text
// on the line, and what it meant. Whatever came from a line is shown with
// every byte outside printable ASCII escaped, so no frame can drive the
// terminal that shows the trace.
#ifndef SERVO_GATEWAY_TRACE_H
#define SERVO_GATEWAY_TRACE_H

#include "Terminal.h"

#include <string>

namespace gateway {

class Trace {
public:
    explicit Trace(bool enabled);

    bool enabled() const { return enabled_; }
    void line(const char* arrow, const std::string& text, const std::string& what) const;
    // A line for something that happened at `at`, told afterwards.
    void line(term::Instant at, const char* arrow, const std::string& text,
              const std::string& what) const;

private:
    bool enabled_;
    term::Instant start_;
};

// Printable ASCII as it is, a backslash as "\\", every other byte as "\xHH".
std::string escapeControls(const std::string& text);

}  // namespace gateway

#endif
