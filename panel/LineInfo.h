// What the system tells about the line before any action opens it: whether
// its name leads to a device, what that device is, and whether this user
// may open it; and the words the window says that in. The facts are read
// without opening the line. No GTK.
#ifndef SERVO_PANEL_LINEINFO_H
#define SERVO_PANEL_LINEINFO_H

#include <sys/types.h>

#include <map>
#include <string>

struct LineFacts {
    std::string path;        // the name the panel opens
    std::string linkTarget;  // where it resolves when it is a symbolic link, else ""
    int lookError = 0;       // why it could not be looked at: ENOENT when nothing is there
    mode_t mode = 0;         // the type and permissions of what it leads to
    unsigned major = 0, minor = 0;  // a character device's numbers
    std::string owner, group;       // by name, else by number
    bool mayOpen = false;    // access() grants this user reading and writing
    bool inGroup = false;    // this process has the device's group
    bool listedInGroup = false;  // the group database has this user in it (counts from a login on)
    // Set where udev or sysfs tells them: the device's udev properties
    // (ID_VENDOR, ID_MODEL_ENC, ID_SERIAL_SHORT, ...), its USB device's own
    // attributes (product, manufacturer, serial, idVendor, idProduct), its
    // kernel name and driver.
    std::map<std::string, std::string> udev;
    std::map<std::string, std::string> usb;
    std::string kernelName, driver;
};

// The facts the file system gives: the link, the node, its permissions and
// this user's groups. What udev knows is left to the caller.
LineFacts lookAtLine(const std::string& path);

bool isPseudoTerminal(const LineFacts& facts);

// What the device is, e.g. "FT232R USB UART (FTDI), serial A50285BI" or
// "pseudo-terminal /dev/pts/7"; for a device without USB data, what is
// known of it.
std::string deviceWords(const LineFacts& facts);

// The label beside the status line, e.g. "/dev/ttyUSB0: FT232R USB UART
// (FTDI), serial A50285BI", "No adapter at /dev/ttyUSB0" or "/dev/ttyUSB0:
// no permission (join the dialout group)".
std::string lineInfoText(const LineFacts& facts);

// Its tooltip: the label's facts at length, and what to do about them.
std::string lineInfoDetails(const LineFacts& facts);

#endif
