// Report lines: their words and their one write.
#include "Report.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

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
