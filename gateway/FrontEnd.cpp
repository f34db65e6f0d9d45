/*
 * Runs a request loop on a pseudo-terminal from opening to removal. The terminal is opened and
 * announced first, the loop then runs until it returns the exit status, and closing comes last.
 * The path is printed only once the link exists, so whoever reads that line can open either.
 */
#include "FrontEnd.h"

#include "Delivery.h"
#include "RequestLoop.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace gateway {

namespace {

// A link left behind by a run that was killed is replaced; any other file
// at that path is left alone.
bool makeLink(const char* program, const std::string& target, const std::string& link)
{
    // lstat looks at the link itself; stat would follow it and miss one whose target is gone.
    struct stat st;
    if (lstat(link.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
        unlink(link.c_str());
    if (symlink(target.c_str(), link.c_str()) == 0)
        return true;
    std::fprintf(stderr, "%s: cannot link %s to %s: %s\n", program, link.c_str(), target.c_str(),
                 std::strerror(errno));
    return false;
}

}  // namespace

bool announcePty(const char* program, const std::string& link, Pty& pty)
{
    std::string error;
    if (pty.master() < 0 && !pty.open(error)) {
        std::fprintf(stderr, "%s: cannot create the terminal: %s\n", program, error.c_str());
        return false;
    }
    if (!link.empty() && !makeLink(program, pty.slavePath(), link))
        return false;
    std::printf("%s\n", pty.slavePath().c_str());
    // Output to a pipe is fully buffered: without the flush a waiting parent would not see the
    // path while the loop runs.
    std::fflush(stdout);
    return true;
}

void retirePty(const std::string& link, Pty& pty)
{
    pty.close();
    if (!link.empty())
        unlink(link.c_str());
}

int serveOnPty(const char* program, const FrontOptions& options, Core& core,
               const Trace& trace)
{
    Pty pty;
    if (!announcePty(program, options.link, pty))
        return 1;
    DirectDelivery delivery(pty);
    RequestLoop loop(pty, core, trace, delivery);
    int status = loop.run();
    retirePty(options.link, pty);
    return status;
}

}  // namespace gateway
