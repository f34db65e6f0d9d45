// How the layers say what happened: one call per diagnostic line. The line
// goes to standard error exactly as the layer words it, and, with what it is
// about, to the one listener the panel installs, so the window can tell the
// user in its own words without ever reading standard error.
#ifndef SERVO_LINE_REPORT_H
#define SERVO_LINE_REPORT_H

#include <string>

enum class Trouble {
    GATEWAY_TIMEOUT,   // an exchange ended without a usable reply
    WRITE_FAILED,      // a request could not be written whole in time
    LATE_REPLY,        // characters that came after their exchange gave up, dropped
    BAD_REPLY,         // a reply came, but not the one the instruction answers with
    SERVO_STATUS,      // a servo's status byte; also sent when clean, with no line
    REFUSED,           // a call refused before anything was sent
    LINE_BUSY,         // another program holds the line
    LINE_UNUSABLE,     // the line cannot be used: its channel sends nothing more
    ENTRY,             // an entry that holds no number
    LIVE_STOPPED,      // the live view switched itself off
    SAVE_FAILED,       // recorded samples could not be written to a file
    NOTE,              // any other diagnostic
};

struct Report {
    Trouble trouble;
    const char* line;  // as written to standard error, without its newline; "" for none
    int servo;         // the servo it is about, or -1
    int status;        // SERVO_STATUS: the status byte; otherwise 0
    int error;         // the errno behind it, or 0
};

class ReportListener {
public:
    virtual ~ReportListener() {}
    virtual void onReport(const Report& report) = 0;
};

// Installs the listener that hears every report besides standard error
// (nullptr: none). Returns the one it replaces.
ReportListener* setReportListener(ReportListener* listener);

// One line: the format, without its newline, goes to standard error.
void report(Trouble trouble, int servo, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// The line perror(prefix) writes, with the message of the current errno,
// which is left as it was.
void reportSystemError(Trouble trouble, const char* prefix);

// A reply's status byte from a servo, for the listener alone: the client
// words its flags itself.
void reportStatus(int servo, int status);

// The line a channel found its line unusable in, with the errno behind it
// (0 for end of input).
void reportLineUnusable(const std::string& line, int error);

// The line perror(prefix) writes for error.
std::string systemErrorLine(const char* prefix, int error);

#endif
