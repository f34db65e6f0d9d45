// gateway-sim: the servo gateway and two AX-12 servos, on a pseudo-terminal.
#include "Line.h"
#include "Options.h"
#include "Server.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// A link left behind by a run that was killed is replaced; any other file
// at that path is left alone.
bool makeLink(const std::string& target, const std::string& link)
{
    struct stat st;
    if (lstat(link.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
        unlink(link.c_str());
    if (symlink(target.c_str(), link.c_str()) == 0)
        return true;
    std::fprintf(stderr, "gateway-sim: cannot link %s to %s: %s\n", link.c_str(),
                 target.c_str(), std::strerror(errno));
    return false;
}

}  // namespace

int main(int argc, char** argv)
{
    sim::Options options;
    int status = sim::parseOptions(argc, argv, options);
    if (status >= 0)
        return status;
    sim::installStopHandlers();
    sim::Pty pty;
    std::string error;
    if (!pty.open(error)) {
        std::fprintf(stderr, "gateway-sim: cannot create the terminal: %s\n", error.c_str());
        return 1;
    }
    std::string slavePath = pty.slavePath();
    if (!options.link.empty() && !makeLink(slavePath, options.link))
        return 1;
    std::printf("%s\n", slavePath.c_str());
    std::fflush(stdout);
    sim::Server server(options, pty);
    status = server.run();
    pty.close();
    if (!options.link.empty())
        unlink(options.link.c_str());
    return status;
}
