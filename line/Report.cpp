// Report lines, and the process-wide listener's path.
#include "Report.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

namespace {

ReportListener* listener = nullptr;

void deliver(Trouble trouble, int servo, const std::string& line, int error) {
    writeReportLine(line);
    Report made;
    made.trouble = trouble;
    made.line = line;
    made.servo = servo;
    made.error = error;
    made.at = term::now();
    tellReportListener(made);
}

}  // namespace

ReportListener* setReportListener(ReportListener* next) {
    ReportListener* previous = listener;
    listener = next;
    return previous;
}

bool reportListenerInstalled() {
    return listener != nullptr;
}

void tellReportListener(const Report& report) {
    if (listener)
        listener->onReport(report);
}

void report(Trouble trouble, int servo, const char* format, ...) {
    int error = errno;
    va_list args;
    va_start(args, format);
    std::string line = formatLine(format, args);
    va_end(args);
    deliver(trouble, servo, line, 0);
    errno = error;
}

void reportSystemError(Trouble trouble, const char* prefix) {
    int error = errno;
    deliver(trouble, -1, systemErrorLine(prefix, error), error);
    errno = error;
}

// perror's wording: "prefix: message", or the message alone for an empty prefix.
std::string systemErrorLine(const char* prefix, int error) {
    std::string text = prefix ? prefix : "";
    if (!text.empty())
        text += ": ";
    return text + strerror(error);
}

std::string formatLine(const char* format, va_list args) {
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

void writeReportLine(const std::string& line) {
    std::string out = line + "\n";
    fputs(out.c_str(), stderr);
}
