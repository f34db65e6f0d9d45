// The folder the file dialog for the samples opens in. No GTK.
#ifndef SERVO_PANEL_SAVEFOLDER_H
#define SERVO_PANEL_SAVEFOLDER_H

#include <string>

// The folder the last save of this run went to, while it is one; else the
// user's documents folder (nullptr or "" when none is set), while it is one;
// else home. Never the working directory, which under a launcher is
// wherever that was started.
std::string saveFolder(const std::string& last, const char* documents, const std::string& home);

// The folder a chosen file's path lies in, for the next save.
std::string folderOf(const std::string& path);

#endif
