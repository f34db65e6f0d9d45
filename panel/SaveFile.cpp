// Writing a file the user names: the file the name leads to, replaced
// whole by a temporary file renamed over it where that keeps what the user
// set on it, else written where it is.
#include "SaveFile.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char notRegular[] = "Not a regular file";

// The folder part of a path, with its slash; "" for a bare name.
std::string folderWithSlash(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

// Where a path leads: symbolic links followed, a relative target read from
// the link's folder, to a file that need not exist yet. false with errno set
// for a chain that does not end.
bool followLinks(std::string& path) {
    const int maxLinks = 40;  // as the kernel allows
    for (int hops = 0;; ++hops) {
        struct stat st;
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return true;  // what is not there yet, or cannot be reached, is reported later
        if (hops == maxLinks) {
            errno = ELOOP;
            return false;
        }
        std::string target(PATH_MAX, '\0');
        const ssize_t n = readlink(path.c_str(), &target[0], target.size());
        if (n < 0)
            return false;
        if (static_cast<size_t>(n) == target.size()) {
            errno = ENAMETOOLONG;
            return false;
        }
        target.resize(static_cast<size_t>(n));
        path = !target.empty() && target[0] == '/' ? target : folderWithSlash(path) + target;
    }
}

bool writeAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = pwrite(fd, text.data() + done, text.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0)
            errno = EIO;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// The mode a newly created file gets, which mkstemp's 0600 is not.
mode_t creationMode() {
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// Ends a step: the reason, or "" when it succeeded.
std::string reasonOf(bool succeeded, int error) { return succeeded ? "" : strerror(error); }

// Writes the file again where it is, for the names and owner it keeps: the
// space it needs reserved first, so a full disk refuses it before any of it
// changes.
std::string writeInPlace(const std::string& path, const std::string& text, off_t oldSize) {
    const int fd = open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return strerror(errno);
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return notRegular;
    }
    const off_t size = static_cast<off_t>(text.size());
    int error = size > oldSize ? posix_fallocate(fd, 0, size) : 0;
    if (error) {
        // The reservation may have grown the file before it failed; what
        // the user hears is why it failed.
        const int undone = ftruncate(fd, oldSize);
        (void)undone;
        close(fd);
        return strerror(error);
    }
    bool written = writeAll(fd, text) && ftruncate(fd, size) == 0 && fsync(fd) == 0;
    error = errno;
    if (close(fd) != 0 && written) {
        written = false;
        error = errno;
    }
    return reasonOf(written, error);
}

// Outcome of writing a new file to replace the old one.
enum class Replaced { DONE, FAILED, CANNOT_KEEP_OWNER };

// Writes a temporary file beside path, with the owner and mode of the file
// there (old, or nullptr for none), and renames it over path once it is
// complete and on the disk.
Replaced replaceWhole(const std::string& path, const std::string& text, const struct stat* old,
                      std::string& reason) {
    // A fixed short name, so any name the folder takes can be saved.
    std::string temporary = folderWithSlash(path) + ".servo-panel-XXXXXX";
    const int fd = mkostemp(&temporary[0], O_CLOEXEC);
    if (fd < 0) {
        reason = strerror(errno);
        return old && (errno == EACCES || errno == EPERM) ? Replaced::CANNOT_KEEP_OWNER
                                                          : Replaced::FAILED;
    }
    if (old && fchown(fd, old->st_uid, old->st_gid) != 0) {
        close(fd);
        unlink(temporary.c_str());
        return Replaced::CANNOT_KEEP_OWNER;
    }
    const mode_t mode = old ? old->st_mode & 07777 : creationMode();
    bool written = fchmod(fd, mode) == 0 && writeAll(fd, text) && fsync(fd) == 0;
    int error = errno;
    if (close(fd) != 0 && written) {
        written = false;
        error = errno;
    }
    if (written && rename(temporary.c_str(), path.c_str()) == 0)
        return Replaced::DONE;
    if (written)
        error = errno;
    unlink(temporary.c_str());
    reason = strerror(error);
    return Replaced::FAILED;
}

}  // namespace

std::string saveFileWhole(const std::string& path, const std::string& text) {
    std::string target = path;
    if (!followLinks(target))
        return strerror(errno);
    struct stat old;
    if (stat(target.c_str(), &old) != 0) {
        std::string reason;
        replaceWhole(target, text, nullptr, reason);
        return reason;
    }
    if (S_ISDIR(old.st_mode))
        return strerror(EISDIR);
    if (!S_ISREG(old.st_mode))
        return notRegular;
    // Root may write any file, as the system lets it.
    if (faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0)
        return strerror(errno);
    // A file with other names is written where it is, so they all see it.
    if (old.st_nlink > 1)
        return writeInPlace(target, text, old.st_size);
    std::string reason;
    if (replaceWhole(target, text, &old, reason) == Replaced::CANNOT_KEEP_OWNER)
        return writeInPlace(target, text, old.st_size);
    return reason;
}

std::string readFileWhole(const std::string& path, size_t limit, std::string& text) {
    text.clear();
    // Not blocking: a named pipe would wait for a writer before fstat could tell.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return strerror(errno);
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return notRegular;
    }
    std::string read;
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int error = errno;
            close(fd);
            return strerror(error);
        }
        if (n == 0)
            break;
        read.append(chunk, static_cast<size_t>(n));
        if (read.size() > limit) {
            close(fd);
            return "larger than " + std::to_string(limit / 1024) + " KiB";
        }
    }
    close(fd);
    text = std::move(read);
    return "";
}
