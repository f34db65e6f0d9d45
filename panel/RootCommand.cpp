/*
 * Puts a command into the form this user can run as root, and looks up their login name. The way
 * to root is worked out on the first call of rootAccess and kept for the life of the process, so a
 * later change of PATH has no effect.
 */
#include "RootCommand.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace {

bool sudoOnPath() {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "";
    for (size_t start = 0; start <= dirs.size();) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos)
            end = dirs.size();
        const std::string dir = dirs.substr(start, end - start);
        if (!dir.empty() && access((dir + "/sudo").c_str(), X_OK) == 0)
            return true;
        // The last folder ends at the text's size, so this step passes it and ends the loop.
        start = end + 1;
    }
    return false;
}

}  // namespace

RootAccess rootAccess() {
    static const RootAccess access =
        geteuid() == 0 ? RootAccess::IS_ROOT : sudoOnPath() ? RootAccess::BY_SUDO : RootAccess::BY_SU;
    return access;
}

std::string rootCommand(const std::string& command, RootAccess access) {
    switch (access) {
    case RootAccess::IS_ROOT:
        return command;
    case RootAccess::BY_SUDO:
        return "sudo " + command;
    case RootAccess::BY_SU:
        break;
    }
    std::string quoted;
    // A quote closes the quoted text, adds an escaped quote and opens it again: it's becomes
    // 'it'\''s'.
    for (char c : command)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return "su -c '" + quoted + "'";
}

std::string rootCommand(const std::string& command) { return rootCommand(command, rootAccess()); }

std::string loginName() {
    const passwd* entry = getpwuid(getuid());
    return entry && entry->pw_name && *entry->pw_name ? entry->pw_name : "$USER";
}
