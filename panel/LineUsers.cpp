/*
 * Sorts the processes under a proc tree by what they do with one line: holding it open, holding
 * the master end of its pseudo-terminal, or carrying the name ModemManager. findLineUsers first
 * turns the line's name into a Target, then passes that to useOf for each numeric directory, where
 * every descriptor's link is compared with it until one settles the matter. No state outlives a
 * call, and a process that vanishes or refuses access does not end the scan. The line is only
 * resolved and examined by name, so asking does not disturb it.
 */
#include "LineUsers.h"

#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <sstream>

namespace {

// The kernel's numbering of pseudo-terminal slaves: majors 136 to 143.
const unsigned ptySlaveMajor = 136, ptySlaveMajors = 8;

struct Target {
    std::vector<std::string> paths;  // the name and where it resolves
    bool isDevice = false;
    dev_t device = 0;
    int ptyIndex = -1;  // the pseudo-terminal's number, when it is one
};

std::string linkText(const std::string& path);

// Where a link leads, also when that is gone (a pseudo-terminal whose other
// end has closed), as its holders' descriptors still name it.
std::string resolved(const std::string& line) {
    // Given no buffer, realpath allocates the result itself, so it is copied and then freed here.
    if (char* real = realpath(line.c_str(), nullptr)) {
        const std::string path = real;
        free(real);
        return path;
    }
    // realpath fails when the end of the chain is gone, so one link is read by hand, a single hop.
    // A name that is no link gives an empty text, and targetOf then keeps the name alone.
    const std::string text = linkText(line);
    if (text.empty() || text[0] == '/')
        return text;
    // A relative link counts from the folder it lies in: /dev/servo leading to pts/3 becomes
    // /dev/pts/3.
    const size_t slash = line.find_last_of('/');
    return slash == std::string::npos ? text : line.substr(0, slash + 1) + text;
}

Target targetOf(const std::string& line) {
    Target target;
    target.paths.push_back(line);
    const std::string real = resolved(line);
    if (!real.empty() && real != line)
        target.paths.push_back(real);
    struct stat st;
    // stat follows links, so this is the number of the device at the end. If it fails, only the
    // paths are left to compare.
    if (stat(line.c_str(), &st) == 0 && S_ISCHR(st.st_mode)) {
        target.isDevice = true;
        target.device = st.st_rdev;
        const unsigned major = ::major(st.st_rdev);
        // Each major covers 256 terminals: major 137, minor 4 gives 1 * 256 + 4 = 260.
        if (major >= ptySlaveMajor && major < ptySlaveMajor + ptySlaveMajors)
            target.ptyIndex = static_cast<int>((major - ptySlaveMajor) * 256 + ::minor(st.st_rdev));
    }
    return target;
}

std::string linkText(const std::string& path) {
    char text[PATH_MAX];
    // readlink adds no terminating null, so the string is built from the length; a failure (-1)
    // becomes an empty string.
    const ssize_t length = readlink(path.c_str(), text, sizeof text);
    return length > 0 ? std::string(text, static_cast<size_t>(length)) : "";
}

std::string commandName(const std::string& processDir) {
    std::ifstream comm(processDir + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

// The pseudo-terminal a master descriptor is for, from its fdinfo; -1 when
// it tells none.
int masterIndex(const std::string& processDir, const std::string& fd) {
    std::ifstream info(processDir + "/fdinfo/" + fd);
    std::string line;
    while (std::getline(info, line)) {
        std::istringstream words(line);
        std::string key;
        int index;
        // Lines whose second word is not a number fail the extraction and are passed over.
        if (words >> key >> index && key == "tty-index:")
            return index;
    }
    return -1;
}

// Masters all show the multiplexer's name whichever terminal they belong to, so masterIndex has to
// tell them apart.
bool isMaster(const std::string& text) {
    return text == "/dev/ptmx" || text == "/dev/pts/ptmx";
}

enum class Use { NONE, HOLDS, SERVES };

// What one process does with the line; partial is set when its descriptors
// are hidden from this user.
Use useOf(const std::string& processDir, const Target& target, bool& partial) {
    const std::string fdDir = processDir + "/fd";
    DIR* fds = opendir(fdDir.c_str());
    // Only a refusal sets partial; a process that ended since it was listed simply has no use of
    // the line.
    if (!fds) {
        if (errno == EACCES || errno == EPERM)
            partial = true;
        return Use::NONE;
    }
    Use use = Use::NONE;
    while (dirent* entry = readdir(fds)) {
        if (entry->d_name[0] == '.')
            continue;
        const std::string fd = fdDir + "/" + entry->d_name;
        const std::string text = linkText(fd);
        if (text.empty() || text[0] != '/')
            continue;  // pipes, sockets, anonymous files
        // Serving outranks holding: this match ends the search, whereas a holding descriptor lets
        // it go on, since a later one may be the master.
        if (target.ptyIndex >= 0 && isMaster(text) &&
            masterIndex(processDir, entry->d_name) == target.ptyIndex) {
            use = Use::SERVES;
            break;
        }
        // A node removed while held open reads "/dev/pts/3 (deleted)".
        const std::string deleted = " (deleted)";
        const bool gone = text.size() > deleted.size() &&
                          text.compare(text.size() - deleted.size(), deleted.size(), deleted) == 0;
        const std::string named = gone ? text.substr(0, text.size() - deleted.size()) : text;
        bool same = false;
        for (const std::string& path : target.paths)
            same = same || named == path;
        // A name seen from another mount namespace may differ; the device does not.
        struct stat st;
        // stat on the descriptor's entry reaches the open file itself, whatever its link text
        // says. st_rdev means something only for device nodes, hence the type check.
        if (!same && target.isDevice && stat(fd.c_str(), &st) == 0)
            same = S_ISCHR(st.st_mode) && st.st_rdev == target.device;
        if (same)
            use = Use::HOLDS;
    }
    closedir(fds);
    return use;
}

bool isProcess(const char* name) {
    if (!*name)
        return false;
    for (const char* c = name; *c; ++c)
        if (*c < '0' || *c > '9')
            return false;
    return true;
}

}  // namespace

LineUsers findLineUsers(const std::string& procRoot, const std::string& line, int self) {
    LineUsers users;
    const Target target = targetOf(line);
    DIR* proc = opendir(procRoot.c_str());
    // Without a readable tree the result is empty and partial stays false.
    if (!proc)
        return users;
    while (dirent* entry = readdir(proc)) {
        if (!isProcess(entry->d_name))
            continue;
        const int pid = atoi(entry->d_name);
        if (pid == self)
            continue;
        const std::string processDir = procRoot + "/" + entry->d_name;
        const std::string name = commandName(processDir);
        // Listed whether or not it has the line open, so one process can appear here and among the
        // holders too.
        if (name == "ModemManager")
            users.modemManagers.push_back({pid, name});
        switch (useOf(processDir, target, users.partial)) {
        case Use::HOLDS:
            users.holders.push_back({pid, name});
            break;
        case Use::SERVES:
            users.servers.push_back({pid, name});
            break;
        case Use::NONE:
            break;
        }
    }
    closedir(proc);
    // readdir promises no order; sorting by PID keeps the lists the same from one call to the
    // next.
    for (auto* list : {&users.holders, &users.servers, &users.modemManagers})
        std::sort(list->begin(), list->end(),
                  [](const LineUser& a, const LineUser& b) { return a.pid < b.pid; });
    return users;
}

std::string listedUsers(const std::vector<LineUser>& users) {
    std::string text;
    for (size_t i = 0; i < users.size(); ++i) {
        // Commas between the names, but "and" before the last: three users read "a, b and c".
        text += i == 0 ? "" : i + 1 == users.size() ? " and " : ", ";
        text += users[i].name + " (PID " + std::to_string(users[i].pid) + ")";
    }
    return text;
}
