// A command of a hint that needs root's rights, as the user running the
// panel would type it: as it is for root, after sudo where sudo is
// installed, and else through su, which a Debian machine without sudo has.
// No GTK.
#ifndef SERVO_PANEL_ROOTCOMMAND_H
#define SERVO_PANEL_ROOTCOMMAND_H

#include <string>

enum class RootAccess { IS_ROOT, BY_SUDO, BY_SU };

// This process's user: root, or how it would get root's rights.
RootAccess rootAccess();

// "fuser -v /dev/ttyUSB0", "sudo fuser -v /dev/ttyUSB0" or
// "su -c 'fuser -v /dev/ttyUSB0'".
std::string rootCommand(const std::string& command, RootAccess access);
std::string rootCommand(const std::string& command);

// This user's login name, for a command that root runs on their behalf
// (su's shell would take $USER for root); "$USER" where it has none.
std::string loginName();

#endif
