// The dialogs of the files a user names: the chooser that asks for one, and
// the message when one could not be written or read.
#ifndef SERVO_PANEL_FILEDIALOGS_H
#define SERVO_PANEL_FILEDIALOGS_H

#include <gtk/gtk.h>

#include <string>

// The file to save to, or "" when the user cancelled: the chooser opens in
// folder with name proposed, and asks before replacing a file.
std::string askSaveName(GtkWindow* parent, const char* title, const std::string& folder,
                        const char* name);
// The file to open, or "" when the user cancelled.
std::string askOpenName(GtkWindow* parent, const char* title, const std::string& folder);

// A path as the window shows it, whatever its bytes.
std::string displayName(const std::string& path);

// A message under parent: primary ("The samples were not saved"), then the
// file and reason, then what that means ("Nothing was written under that
// name.").
void showFileError(GtkWindow* parent, const std::string& primary, const std::string& path,
                   const std::string& reason, const std::string& meaning);

#endif
