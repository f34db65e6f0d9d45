// Writing the samples: the text, then a temporary file renamed over the name.
#include "SampleCsv.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

// Builds the whole CSV text in memory, then saves it through a temporary file. Every step on that
// file, from its mode to its closing, must succeed before the rename; otherwise it is removed and
// the first failure's reason is returned. The columns named here must stay in the order appendRow
// writes them.
const char sampleCsvHeader[] =
    "time_s,servo,present_speed,present_position,present_temperature,present_voltage";

namespace {

void appendRow(std::string& text, const LiveSample& sample, int servo) {
    char field[32];
    snprintf(field, sizeof field, "%.3f,%d", sample.seconds, servo);
    text += field;
    for (int value : sample.values[servo - 1]) {
        text += ',';
        // The comma is already out, so a failed read leaves an empty field and later values keep
        // their columns.
        if (value != noValue)
            text += std::to_string(value);
    }
    text += '\n';
}

// The temporary file's name: hidden, beside the chosen one, so the rename
// stays on one file system.
std::string temporaryBeside(const std::string& path) {
    const size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // "out/a.csv" gives "out/.a.csv.XXXXXX"; mkostemp needs the six X at the end to fill in.
    return dir + "." + name + ".XXXXXX";
}

bool writeAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        // A return of 0 sets no errno, so the caller would otherwise report a stale reason.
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
    // The mask can only be read by setting it, so the next line puts it back; 022 gives 0644.
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

}  // namespace

std::string samplesCsv(const SampleRing& ring) {
    std::string text = std::string(sampleCsvHeader) + "\n";
    for (int i = 0; i < ring.size(); ++i)
        for (int servo = 1; servo <= 2; ++servo)
            appendRow(text, ring.at(i), servo);
    return text;
}

std::string saveSamplesCsv(const SampleRing& ring, const std::string& path) {
    const std::string text = samplesCsv(ring);
    std::string temporary = temporaryBeside(path);
    int fd = mkostemp(&temporary[0], O_CLOEXEC);
    if (fd < 0)
        return strerror(errno);
    bool written = fchmod(fd, creationMode()) == 0 && writeAll(fd, text) && fsync(fd) == 0;
    // Saved at once, because close and unlink may change errno.
    int error = errno;
    if (close(fd) != 0 && written) {
        written = false;
        error = errno;
    }
    if (written && rename(temporary.c_str(), path.c_str()) == 0)
        return "";
    if (written)
        error = errno;
    unlink(temporary.c_str());
    return strerror(error);
}
