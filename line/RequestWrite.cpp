// Writing the exchange's request.
#include "RequestWrite.h"

#include <errno.h>
#include <string.h>

// The reply timer is not armed yet, so an interruption here is another
// signal's and the write goes on. A line that has gone away (EIO) is lost.
bool writeRequest(int fd, const char* request, const term::Deadline& deadline, int& sent,
                  Lost& lost, LineObservers& told) {
    const int length = static_cast<int>(strlen(request));
    term::WriteRules rules;
    // What did not go out in time is abandoned; none of it may leave later.
    rules.discardUnsent = true;
    const term::Written written = term::writeAll(fd, request, length, deadline, rules);
    sent = static_cast<int>(written.sent);
    if (written.end == term::Written::ALL)
        return true;
    const bool refused = written.end == term::Written::REFUSED;
    if ((refused && written.error == EIO) || written.end == term::Written::WAIT_FAILED) {
        lost.failed(written.error);
        return false;
    }
    told.report(Trouble::WRITE_FAILED, -1,
                "DevCommUsb: failed writing to comm channel should send %d, sent %d", length,
                refused && sent == 0 ? -1 : sent);
    return false;
}
