// What a channel saw, as values, for whoever owns the channel: every
// exchange (its request, its reply or what came instead, its outcome and
// times), every late reply dropped, and every report. The owner of
// channels (the panel's line, a test, a bench) owns a LineObservers list,
// attaches observers to it and attaches it to each channel it makes; a
// channel with none attached has a list of its own with no observers.
// Either way each report's line goes to standard error as it always has.
#ifndef SERVO_LINE_LINEOBSERVERS_H
#define SERVO_LINE_LINEOBSERVERS_H

#include "Report.h"
#include "Terminal.h"

#include <cstddef>
#include <string>
#include <vector>

// What became of one exchange on a channel.
enum class Exchange {
    REPLY,      // a reply frame is in the caller's buffer
    TIMED_OUT,  // no reply by the deadline: none came, or the request did not go out
    REJECTED,   // a frame came that answers no request: too long, broken, or more queued behind it
    NOT_OPEN,   // the channel holds no line (another program kept it): nothing was sent
    LINE_GONE,  // the line is unusable, and the channel sends nothing more
};

// Characters a record keeps of what it saw; its count says how many there
// were (a flood of noise is counted, not kept).
constexpr size_t recordedCharacters = 1024;

struct ExchangeRecord {
    long number = 0;               // per list of observers, from 1
    term::Instant started;         // just before the request's write (for NOT_OPEN and
                                   // LINE_GONE: when the exchange was asked for)
    term::Instant ended;           // when the exchange returned
    std::string request;           // the request frame as handed to the channel
    int sent = 0;                  // characters of it that went out
    std::string reply;             // every character read from the frame's '%' on: the
                                   // reply as collected for REPLY, else what had come
                                   // of a frame when it gave up ("" for none)
    std::string skipped;           // characters read and discarded before the '%'
    long skippedCount = 0;         // how many there were (skipped keeps the first ones)
    Exchange outcome = Exchange::REPLY;
};

// A late reply dropped, before an exchange or before the line was given
// back: what was left of the last frame read and what came after it.
struct DropRecord {
    std::string chars;             // the first recordedCharacters of them
    long count = 0;                // how many were dropped
    term::Instant from, to;        // when the drop began and ended
};

// Each call comes as it happens, on the thread of the channel's caller.
class LineObserver {
public:
    virtual ~LineObserver() {}
    virtual void exchanged(const ExchangeRecord&) {}
    virtual void dropped(const DropRecord&) {}
    virtual void reported(const Report&) {}
};

class LineObservers {
public:
    LineObservers() = default;
    LineObservers(const LineObservers&) = delete;
    LineObservers& operator=(const LineObservers&) = delete;

    // Observers are not owned; one must be detached before it goes.
    void attach(LineObserver& observer);
    void detach(LineObserver& observer);

    // Reports: the line to standard error (one write), then to every
    // observer, stamped with the time and the current exchange.
    void report(Trouble trouble, int servo, const char* format, ...)
        __attribute__((format(printf, 4, 5)));
    // The line perror(prefix) writes for error.
    void reportSystemError(Trouble trouble, const char* prefix, int error);
    // The line a channel found its line unusable in, with the errno behind
    // it (0 for end of input).
    void reportLineUnusable(const std::string& line, int error);
    // A reply's status byte from a servo, with no line: the client words
    // its flags itself, and the window's alarms follow every byte, a clean
    // one too.
    void reportStatus(int servo, int status);

    // A channel's exchange begins: its number, which the reports carry from
    // now until the next one begins.
    long beginExchange() { return current_ = ++exchanges_; }
    long currentExchange() const { return current_; }
    void exchanged(const ExchangeRecord& record);
    void dropped(const DropRecord& record);

private:
    void deliver(Report& made, bool toStandardError);

    std::vector<LineObserver*> observers_;
    long exchanges_ = 0;
    long current_ = 0;
};

#endif
