// The line as the file system, udev and sysfs tell it, and the label's words.
#include "LineInfo.h"

#include <grp.h>
#include <limits.h>
#include <pwd.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <initializer_list>
#include <vector>

#include "RootCommand.h"

namespace {

// The kernel's numbering of pseudo-terminal slaves: majors 136 to 143.
const unsigned ptySlaveMajor = 136, ptySlaveMajors = 8;

// The entry getpwuid returns lies in static storage that a later lookup may overwrite, so the name
// is copied into a string at once. An id the database doesn't know comes back as its number, e.g.
// "1000".
std::string userName(uid_t uid) {
    const passwd* pw = getpwuid(uid);
    return pw ? pw->pw_name : std::to_string(uid);
}

std::string groupName(gid_t gid) {
    const group* gr = getgrgid(gid);
    return gr ? gr->gr_name : std::to_string(gid);
}

bool processHasGroup(gid_t gid) {
    // POSIX leaves open whether getgroups lists the effective group, so it is tested on its own.
    if (getegid() == gid)
        return true;
    // A size of 0 only asks how many groups there are. The second call fills the buffer, and its
    // answer counts only if it gives the same number; a failure reads as not being in the group.
    const int count = getgroups(0, nullptr);
    std::vector<gid_t> groups(count > 0 ? static_cast<size_t>(count) : 0);
    if (count > 0 && getgroups(count, groups.data()) == count)
        for (gid_t g : groups)
            if (g == gid)
                return true;
    return false;
}

// As the next login would give them: the group database's, not this process's.
bool userListedInGroup(gid_t gid) {
    const passwd* pw = getpwuid(getuid());
    if (!pw)
        return false;
    // Copied because the group lookups below may reuse the storage pw points to.
    const std::string name = pw->pw_name;
    const gid_t primary = pw->pw_gid;
    int count = 64;
    std::vector<gid_t> groups(static_cast<size_t>(count));
    // When 64 entries are too few, getgrouplist returns -1 and puts the number needed in count, so
    // one retry with that size follows. The primary group is passed in and becomes part of the
    // list, so it matches too.
    if (getgrouplist(name.c_str(), primary, groups.data(), &count) < 0) {
        groups.resize(static_cast<size_t>(count));
        if (getgrouplist(name.c_str(), primary, groups.data(), &count) < 0)
            return false;
    }
    // On success count is the number of entries written, which may be less than the vector's size;
    // the rest are only zeros and would match group 0.
    for (int i = 0; i < count; ++i)
        if (groups[static_cast<size_t>(i)] == gid)
            return true;
    return false;
}

std::string linkText(const std::string& path) {
    char text[PATH_MAX];
    // readlink doesn't terminate the text, so the string is built from the returned length. A
    // failure gives "".
    const ssize_t length = readlink(path.c_str(), text, sizeof text);
    return length > 0 ? std::string(text, static_cast<size_t>(length)) : "";
}

// The cast matters: isxdigit is undefined for a negative char, which a byte above 127 can be.
bool hexDigit(char c) { return isxdigit(static_cast<unsigned char>(c)) != 0; }

// udev writes what is unsafe in a string as \xHH (a blank as \x20).
std::string decoded(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // The length test makes sure both digits exist before they are read, and the digit tests
        // keep stoi from throwing. "USB\x20UART" becomes "USB UART", while a cut-off "\x2" at the
        // end is copied as it is.
        if (text.compare(i, 2, "\\x") == 0 && i + 3 < text.size() && hexDigit(text[i + 2]) &&
            hexDigit(text[i + 3])) {
            out += static_cast<char>(std::stoi(text.substr(i + 2, 2), nullptr, 16));
            // Three here and one from the loop pass the four characters of the escape.
            i += 3;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string trimmed(std::string text) {
    const char* blanks = " \t\n";
    // For text that is all blanks this erases everything; the next search then finds npos, and
    // npos + 1 wraps to 0, so the result is "".
    text.erase(0, text.find_first_not_of(blanks));
    text.erase(text.find_last_not_of(blanks) + 1);
    return text;
}

// A missing key and a blank value both come back as "", which is what lets firstOf pass over
// either.
std::string valueOf(const std::map<std::string, std::string>& map, const std::string& key) {
    const auto found = map.find(key);
    return found == map.end() ? "" : trimmed(found->second);
}

// A name the device gives itself, in the order udev has it: its own string
// escaped, then plain with blanks as underscores; never its number alone,
// which udev puts there when the device names nothing.
std::string ownName(const LineFacts& facts, const char* what, const char* idKey) {
    const std::string id = valueOf(facts.udev, std::string("ID_USB_") + idKey);
    const std::string altId = valueOf(facts.udev, std::string("ID_") + idKey);
    for (const char* prefix : {"ID_USB_", "ID_"}) {
        std::string name = trimmed(decoded(valueOf(facts.udev, std::string(prefix) + what + "_ENC")));
        if (name.empty()) {
            name = valueOf(facts.udev, std::string(prefix) + what);
            for (char& c : name)
                if (c == '_')
                    c = ' ';
        }
        // Compared without case, as hex digits may be written either way, and with both ids
        // whichever prefix the name came from. A model "6001" whose id is "6001" is passed over,
        // and the next prefix gets its try.
        if (!name.empty() && strcasecmp(name.c_str(), id.c_str()) != 0 &&
            strcasecmp(name.c_str(), altId.c_str()) != 0)
            return name;
    }
    return "";
}

std::string firstOf(std::initializer_list<std::string> names) {
    for (const std::string& name : names)
        if (!name.empty())
            return name;
    return "";
}

std::string usbWords(const LineFacts& facts) {
    // The device's own string comes first, then the sysfs attribute, and the database's name only
    // when the device gives none.
    const std::string model =
        firstOf({ownName(facts, "MODEL", "MODEL_ID"), valueOf(facts.usb, "product"),
                 valueOf(facts.udev, "ID_MODEL_FROM_DATABASE")});
    const std::string vendor =
        firstOf({ownName(facts, "VENDOR", "VENDOR_ID"), valueOf(facts.usb, "manufacturer"),
                 valueOf(facts.udev, "ID_VENDOR_FROM_DATABASE")});
    const std::string serial =
        firstOf({valueOf(facts.udev, "ID_USB_SERIAL_SHORT"), valueOf(facts.udev, "ID_SERIAL_SHORT"),
                 valueOf(facts.usb, "serial")});
    std::string vendorId = firstOf({valueOf(facts.udev, "ID_USB_VENDOR_ID"),
                                    valueOf(facts.udev, "ID_VENDOR_ID"), valueOf(facts.usb, "idVendor")});
    std::string modelId = firstOf({valueOf(facts.udev, "ID_USB_MODEL_ID"),
                                   valueOf(facts.udev, "ID_MODEL_ID"), valueOf(facts.usb, "idProduct")});
    // Half a pair would say little, so ids stays empty unless both numbers are known.
    const std::string ids = vendorId.empty() || modelId.empty() ? "" : vendorId + ":" + modelId;
    // An empty result tells deviceWords to go on to the kernel name.
    if (model.empty() && vendor.empty() && serial.empty() && ids.empty())
        return "";
    std::string words = !model.empty() ? model : !ids.empty() ? "USB device " + ids : "USB device";
    // A vendor already in the model's name isn't repeated: "FTDI" is left out after "FTDI
    // Adapter". The search minds case.
    if (!vendor.empty() && words.find(vendor) == std::string::npos)
        words += " (" + vendor + ")";
    if (!serial.empty())
        words += ", serial " + serial;
    return words;
}

std::string fileTypeWords(mode_t mode) {
    if (S_ISREG(mode))
        return "a regular file";
    if (S_ISDIR(mode))
        return "a directory";
    if (S_ISFIFO(mode))
        return "a named pipe";
    if (S_ISSOCK(mode))
        return "a socket";
    if (S_ISBLK(mode))
        return "a block device";
    // Callers rule out character devices first, so this is for whatever type the tests above
    // leave.
    return "not a device";
}

// As ls -l shows them: "crw-rw---- root dialout".
std::string modeWords(const LineFacts& facts) {
    std::string text = S_ISCHR(facts.mode) ? "c" : S_ISDIR(facts.mode) ? "d" : S_ISREG(facts.mode) ? "-" : "?";
    const char* letters = "rwxrwxrwx";
    // The mask starts at the owner's read bit and moves right to the others' execute bit, in step
    // with letters: mode 0660 gives "rw-rw----".
    for (int bit = 0; bit < 9; ++bit)
        text += facts.mode & (0400 >> bit) ? letters[bit] : '-';
    return text + " " + facts.owner + " " + facts.group;
}

// Whether joining the device's group would let this user open it.
bool groupWouldDo(const LineFacts& facts) {
    // The group needs both reading and writing: mode 0620 leaves 020 under the mask, so joining
    // would not help. A process already in the group was refused for some other reason.
    return (facts.mode & 060) == 060 && facts.group != "root" && !facts.inGroup;
}

std::string permissionHint(const LineFacts& facts) {
    if (!groupWouldDo(facts))
        return "";
    if (facts.listedInGroup)
        return " (log out and in again for the " + facts.group + " group)";
    return " (join the " + facts.group + " group)";
}

}  // namespace

LineFacts lookAtLine(const std::string& path) {
    LineFacts facts;
    facts.path = path;
    struct stat st;
    // lstat looks at the link itself, which stat below would follow. On an early return the
    // remaining facts keep their defaults, so readers must check lookError before mode.
    if (lstat(path.c_str(), &st) != 0) {
        facts.lookError = errno;
        return facts;
    }
    if (S_ISLNK(st.st_mode)) {
        char* real = realpath(path.c_str(), nullptr);
        // realpath fails on a link that leads nowhere; the link's own text is kept then, which may
        // be a relative path.
        facts.linkTarget = real ? real : linkText(path);
        // realpath allocated the buffer, so it is freed here; free accepts the null of a failure.
        free(real);
    }
    // From here st describes what the link leads to. A dangling link fails here with linkTarget
    // already set, by which lineInfoDetails tells it from a name with nothing there.
    if (stat(path.c_str(), &st) != 0) {
        facts.lookError = errno;
        return facts;
    }
    facts.mode = st.st_mode;
    if (S_ISCHR(st.st_mode)) {
        // st_rdev is the device the node stands for; st_dev would be the file system the node lies
        // on.
        facts.major = ::major(st.st_rdev);
        facts.minor = ::minor(st.st_rdev);
    }
    facts.owner = userName(st.st_uid);
    facts.group = groupName(st.st_gid);
    // access() asks for the real user, as the panel opens the line.
    facts.mayOpen = access(path.c_str(), R_OK | W_OK) == 0;
    facts.inGroup = processHasGroup(st.st_gid);
    facts.listedInGroup = userListedInGroup(st.st_gid);
    return facts;
}

bool isPseudoTerminal(const LineFacts& facts) {
    // Majors 136 to 143 pass and 144 doesn't. The type is tested first because major stays 0 for
    // anything else.
    return S_ISCHR(facts.mode) && facts.major >= ptySlaveMajor &&
           facts.major < ptySlaveMajor + ptySlaveMajors;
}

std::string deviceWords(const LineFacts& facts) {
    if (isPseudoTerminal(facts))
        return facts.linkTarget.empty() ? "pseudo-terminal" : "pseudo-terminal " + facts.linkTarget;
    const std::string usb = usbWords(facts);
    if (!usb.empty())
        return usb;
    if (!facts.kernelName.empty())
        return facts.kernelName + ", not a USB device" +
               (facts.driver.empty() ? "" : " (driver " + facts.driver + ")");
    // With neither USB data nor a kernel name, the numbers are all that is left, e.g. "character
    // device 4:64".
    return "character device " + std::to_string(facts.major) + ":" + std::to_string(facts.minor);
}

std::string lineInfoText(const LineFacts& facts) {
    // The errors come before the type: after a failed look mode is still 0, which would read as
    // "not a serial line". ENOTDIR means that a part of the path before the last is no directory,
    // so nothing can be there either.
    if (facts.lookError == ENOENT || facts.lookError == ENOTDIR)
        return "No adapter at " + facts.path;
    if (facts.lookError)
        return facts.path + ": cannot be looked at (" + strerror(facts.lookError) + ")";
    if (!S_ISCHR(facts.mode))
        return facts.path + ": not a serial line (" + fileTypeWords(facts.mode) + ")";
    if (!facts.mayOpen)
        return facts.path + ": no permission" + permissionHint(facts);
    return facts.path + ": " + deviceWords(facts);
}

std::string lineInfoDetails(const LineFacts& facts) {
    const std::string& path = facts.path;
    if (facts.lookError == ENOENT || facts.lookError == ENOTDIR) {
        std::string text = facts.linkTarget.empty()
                               ? "Nothing is at " + path + ": plug the USB serial adapter in."
                               : path + " is a link to " + facts.linkTarget + ", which is not there.";
        return text + "\nAn adapter that shows up under another name (/dev/ttyUSB1, /dev/ttyACM0) "
                      "is not the line the panel opens.";
    }
    if (facts.lookError)
        return lineInfoText(facts) + ".";
    std::string text;
    if (!facts.linkTarget.empty())
        text += path + " is a link to " + facts.linkTarget + ".\n";
    if (!S_ISCHR(facts.mode))
        return text + path + " is " + fileTypeWords(facts.mode) + ", not a serial line.";
    // Only a character device gets this far, as deviceWords expects.
    text += deviceWords(facts) + ": " + modeWords(facts) + ".\n";
    if (facts.mayOpen)
        return text + "You may open it. The panel opens it only while an action runs.";
    text += "You may not read and write it.";
    // groupWouldDo is tested along with the listing, because a listed user gains nothing from a
    // new login if the group may not both read and write.
    if (groupWouldDo(facts) && facts.listedInGroup)
        return text + " You are in the " + facts.group +
               " group from your next login on: log out and in again.";
    if (groupWouldDo(facts))
        return text + " Add yourself to the " + facts.group + " group (" +
               rootCommand("usermod -aG " + facts.group + " " + loginName()) +
               "), then log out and in again.";
    // No advice is added when the group would not help, for instance when it is root or lacks one
    // of the two permissions.
    return text;
}
