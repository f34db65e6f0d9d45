/*
 * Chooses a folder by looking at the disk on each call, so one removed since the last save is
 * passed over; home is returned unchecked.
 */
#include "SaveFolder.h"

#include <sys/stat.h>

namespace {

bool isFolder(const std::string& path) {
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::string saveFolder(const std::string& last, const char* documents, const std::string& home) {
    if (isFolder(last))
        return last;
    if (documents && isFolder(documents))
        return documents;
    return home;
}

std::string folderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    // "/a.csv" gives "/", where cutting at the slash would give an empty path.
    return slash == 0 ? "/" : path.substr(0, slash);
}
