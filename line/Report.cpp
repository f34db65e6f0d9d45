// The one reporting path of the layers: standard error and the listener.
#include "Report.h"

#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <string>

namespace {

ReportListener* listener = nullptr;

std::string formatted(const char* format, va_list args) {
    va_list again;
    va_copy(again, args);
    char small[256];
    int length = vsnprintf(small, sizeof small, format, args);
    std::string text;
    if (length < 0) {
        text.clear();
    } else if (static_cast<size_t>(length) < sizeof small) {
        text.assign(small, length);
    } else {
        text.resize(static_cast<size_t>(length) + 1);
        vsnprintf(&text[0], text.size(), format, again);
        text.resize(static_cast<size_t>(length));
    }
    va_end(again);
    return text;
}

// One write of the whole line, so that lines from other processes sharing
// the stream cannot land inside it.
void writeLine(const std::string& line) {
    std::string out = line + "\n";
    fputs(out.c_str(), stderr);
}

void deliver(Trouble trouble, int servo, const std::string& line, int error) {
    writeLine(line);
    if (listener)
        listener->onReport(Report{trouble, line.c_str(), servo, 0, error});
}

}  // namespace

ReportListener* setReportListener(ReportListener* next) {
    ReportListener* previous = listener;
    listener = next;
    return previous;
}

void report(Trouble trouble, int servo, const char* format, ...) {
    int error = errno;
    va_list args;
    va_start(args, format);
    std::string line = formatted(format, args);
    va_end(args);
    deliver(trouble, servo, line, 0);
    errno = error;
}

void reportSystemError(Trouble trouble, const char* prefix) {
    int error = errno;
    deliver(trouble, -1, systemErrorLine(prefix, error), error);
    errno = error;
}

void reportStatus(int servo, int status) {
    if (listener)
        listener->onReport(Report{Trouble::SERVO_STATUS, "", servo, status & 0xFF, 0});
}

void reportLineUnusable(const std::string& line, int error) {
    int saved = errno;
    deliver(Trouble::LINE_UNUSABLE, -1, line, error);
    errno = saved;
}

// perror's wording: "prefix: message", or the message alone for an empty prefix.
std::string systemErrorLine(const char* prefix, int error) {
    std::string text = prefix ? prefix : "";
    if (!text.empty())
        text += ": ";
    return text + strerror(error);
}
