// Telling a channel's observers what it saw.
#include "LineObservers.h"

#include <errno.h>

#include <algorithm>

void LineObservers::attach(LineObserver& observer) {
    if (std::find(observers_.begin(), observers_.end(), &observer) == observers_.end())
        observers_.push_back(&observer);
}

void LineObservers::detach(LineObserver& observer) {
    observers_.erase(std::remove(observers_.begin(), observers_.end(), &observer),
                     observers_.end());
}

void LineObservers::report(Trouble trouble, int servo, const char* format, ...) {
    const int saved = errno;
    va_list args;
    va_start(args, format);
    Report made;
    made.trouble = trouble;
    made.servo = servo;
    made.line = formatLine(format, args);
    va_end(args);
    deliver(made, true);
    errno = saved;
}

void LineObservers::reportSystemError(Trouble trouble, const char* prefix, int error) {
    const int saved = errno;
    Report made;
    made.trouble = trouble;
    made.line = systemErrorLine(prefix, error);
    made.error = error;
    deliver(made, true);
    errno = saved;
}

void LineObservers::reportLineUnusable(const std::string& line, int error) {
    const int saved = errno;
    Report made;
    made.trouble = Trouble::LINE_UNUSABLE;
    made.line = line;
    made.error = error;
    deliver(made, true);
    errno = saved;
}

void LineObservers::reportStatus(int servo, int status) {
    Report made;
    made.trouble = Trouble::SERVO_STATUS;
    made.servo = servo;
    made.status = status & 0xFF;
    deliver(made, false);
}

// Over a copy, so that an observer may detach itself (or another) as it
// hears.
void LineObservers::exchanged(const ExchangeRecord& record) {
    const std::vector<LineObserver*> hearing = observers_;
    for (LineObserver* observer : hearing)
        observer->exchanged(record);
}

void LineObservers::dropped(const DropRecord& record) {
    const std::vector<LineObserver*> hearing = observers_;
    for (LineObserver* observer : hearing)
        observer->dropped(record);
}

void LineObservers::deliver(Report& made, bool toStandardError) {
    if (toStandardError)
        writeReportLine(made.line);
    if (observers_.empty())
        return;
    made.at = term::now();
    made.exchange = current_;
    const std::vector<LineObserver*> hearing = observers_;
    for (LineObserver* observer : hearing)
        observer->reported(made);
}
