// What a layer says happened, as a value: the kind of trouble, the line it
// goes to standard error in, what it is about, when, and during or after
// which exchange. A channel's reports reach the observers attached to it
// (LineObservers.h); there is no process-wide listener.
#ifndef SERVO_LINE_REPORT_H
#define SERVO_LINE_REPORT_H

#include "Terminal.h"

#include <stdarg.h>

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
    Trouble trouble = Trouble::NOTE;
    std::string line;   // as written to standard error, without its newline; "" for none
    int servo = -1;     // the servo it is about, or -1
    int status = 0;     // SERVO_STATUS: the status byte; otherwise 0
    int error = 0;      // the errno behind it, or 0
    term::Instant at{}; // when it was made
    long exchange = 0;  // the exchange during or right after which it was made; 0: none
};

// The line perror(prefix) writes for error.
std::string systemErrorLine(const char* prefix, int error);
// The text a printf format makes, however long.
std::string formatLine(const char* format, va_list args);
// One write of the whole line and its newline on standard error, so that
// lines from other processes sharing the stream cannot land inside it.
void writeReportLine(const std::string& line);

#endif
