// A file the user names, written whole or not at all, or read whole within
// a bound: the live view's samples and the Poses window's list alike. No GTK.
#ifndef SERVO_PANEL_SAVEFILE_H
#define SERVO_PANEL_SAVEFILE_H

#include <cstddef>
#include <string>

// Writes text to the file path names, through symbolic links to their
// target. An existing file keeps its mode, owner and group, and each of its
// names; one this user may not write is refused. It is replaced whole: a
// temporary file beside it, renamed over it only once complete and on the
// disk, so it holds either what it held before or the whole new file. Where
// a temporary file cannot keep what the old one had (another hard link,
// another owner or group, a folder this user may not write) the file is
// written where it is instead, after the space it needs is reserved, so a
// full disk leaves it as it was. Returns "" or, when nothing was written,
// the system's reason (strerror), or "Not a regular file".
std::string saveFileWhole(const std::string& path, const std::string& text);

// Reads the regular file path names into text, at most limit bytes of it.
// Returns "" or why it was not read (strerror, "Not a regular file", or
// that it is larger than limit); text is then left empty.
std::string readFileWhole(const std::string& path, size_t limit, std::string& text);

#endif
