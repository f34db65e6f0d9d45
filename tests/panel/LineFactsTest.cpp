// What the panel tells of the line before opening it: the label's words from
// the facts udev, sysfs and the file system give, those facts read from a
// real pseudo-terminal as another user sees it, and who else has a line
// open, from a /proc tree laid out for the test and from the real one.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "LineInfo.h"
#include "LineUsers.h"
#include "RootCommand.h"

namespace {

using Properties = std::map<std::string, std::string>;

// A USB serial adapter's node as udev leaves it: 0660 root:dialout, which
// this user may open.
LineFacts adapter(Properties udev, Properties usb = {}) {
    // The baseline the label tests start from: each case copies it and changes the few fields it
    // is about. Left unset here, minor and linkTarget keep their defaults, which is why the case
    // of a device known by its numbers alone reads 188:0.
    LineFacts facts;
    facts.path = "/dev/ttyUSB0";
    facts.mode = S_IFCHR | 0660;
    facts.major = 188;
    facts.owner = "root";
    facts.group = "dialout";
    // Access is granted in all three senses at once, so every label built from this baseline
    // describes the device. The refusal tests switch these off one by one.
    facts.mayOpen = facts.inGroup = facts.listedInGroup = true;
    facts.udev = std::move(udev);
    facts.usb = std::move(usb);
    facts.kernelName = "ttyUSB0";
    facts.driver = "ftdi_sio";
    return facts;
}

// The _ENC strings carry spaces as \x20, while the plain ones have underscores in their place. The
// label expected from this map is "FT232R USB UART (FTDI)", so it also proves that the escapes are
// decoded and that the database names at the end lose to the device's own.
const Properties ftdi = {
    {"ID_BUS", "usb"},
    {"ID_VENDOR", "FTDI"},
    {"ID_VENDOR_ENC", "FTDI"},
    {"ID_VENDOR_ID", "0403"},
    {"ID_MODEL", "FT232R_USB_UART"},
    {"ID_MODEL_ENC", "FT232R\\x20USB\\x20UART"},
    {"ID_MODEL_ID", "6001"},
    {"ID_SERIAL_SHORT", "A50285BI"},
    {"ID_VENDOR_FROM_DATABASE", "Future Technology Devices International, Ltd"},
    {"ID_MODEL_FROM_DATABASE", "FT232 Serial (UART) IC"},
};

TEST(LineInfoTest, SaysWhatTheDeviceIsFromWhatUdevOrSysfsKnow) {
    // The path stays /dev/ttyUSB0 while the kernel's name becomes ttyS0, so the expected label
    // shows which of the two each part comes from.
    LineFacts serialPort = adapter({});
    serialPort.kernelName = "ttyS0";
    serialPort.driver = "serial8250";
    LineFacts unknown = adapter({});
    unknown.kernelName = unknown.driver = "";
    // Major 136 is where Linux puts pseudo-terminal slaves. The kernel name and the USB driver of
    // the baseline stay set, so these cases also check that being a pseudo-terminal outranks both
    // in the label.
    LineFacts pty = adapter({});
    pty.major = 136;
    pty.minor = 7;
    pty.linkTarget = "/dev/pts/7";
    LineFacts ptyByItsName = pty;
    // Without a link target there is no second name to give, and the label must end at
    // "pseudo-terminal".
    ptyByItsName.linkTarget = "";
    const struct {
        const char* what;
        LineFacts facts;
        const char* label;
    } rows[] = {
        {"udev's own strings before its database", adapter(ftdi),
         "/dev/ttyUSB0: FT232R USB UART (FTDI), serial A50285BI"},
        {"the names newer udev gives a tty",
         adapter({{"ID_USB_VENDOR", "FTDI"},
                  {"ID_USB_MODEL_ENC", "FT232R\\x20USB\\x20UART"},
                  {"ID_USB_MODEL_ID", "6001"},
                  {"ID_USB_SERIAL_SHORT", "A50285BI"}}),
         "/dev/ttyUSB0: FT232R USB UART (FTDI), serial A50285BI"},
        // A chip that names nothing: udev puts its numbers in the names.
        {"the database where the device names nothing",
         adapter({{"ID_VENDOR", "1a86"},
                  {"ID_VENDOR_ID", "1a86"},
                  {"ID_MODEL", "7523"},
                  {"ID_MODEL_ENC", "7523"},
                  {"ID_MODEL_ID", "7523"},
                  {"ID_VENDOR_FROM_DATABASE", "QinHeng Electronics"},
                  {"ID_MODEL_FROM_DATABASE", "CH340 serial converter"}}),
         "/dev/ttyUSB0: CH340 serial converter (QinHeng Electronics)"},
        {"numbers alone",
         adapter({{"ID_VENDOR", "10c4"}, {"ID_VENDOR_ID", "10c4"}, {"ID_MODEL", "ea60"},
                  {"ID_MODEL_ID", "ea60"}}),
         "/dev/ttyUSB0: USB device 10c4:ea60"},
        {"sysfs where udev's database has nothing",
         adapter({}, {{"product", "CP2102 USB to UART Bridge Controller"},
                      {"manufacturer", "Silicon Labs"},
                      {"serial", "0001"},
                      {"idVendor", "10c4"},
                      {"idProduct", "ea60"}}),
         "/dev/ttyUSB0: CP2102 USB to UART Bridge Controller (Silicon Labs), serial 0001"},
        {"a vendor the model already names",
         adapter({{"ID_MODEL_ENC", "FTDI\\x20FT232R"}, {"ID_VENDOR", "FTDI"}}),
         "/dev/ttyUSB0: FTDI FT232R"},
        {"no USB data: what is known", serialPort,
         "/dev/ttyUSB0: ttyS0, not a USB device (driver serial8250)"},
        {"nothing known but its numbers", unknown, "/dev/ttyUSB0: character device 188:0"},
        {"a link to a pseudo-terminal", pty, "/dev/ttyUSB0: pseudo-terminal /dev/pts/7"},
        {"a pseudo-terminal by its own name", ptyByItsName, "/dev/ttyUSB0: pseudo-terminal"},
    };
    // The trace puts the row's description into a failure's message, since all rows share the same
    // two expectations.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(row.label, lineInfoText(row.facts));
        EXPECT_NE(std::string::npos, lineInfoDetails(row.facts).find("You may open it."));
    }
}

// access() is faked here; the real one is asked below, as another user.
TEST(LineInfoTest, SaysWhenThisUserMayNotOpenItAndWhatWouldLetThem) {
    LineFacts out = adapter(ftdi);
    out.mayOpen = out.inGroup = out.listedInGroup = false;
    // A process gets its groups at login, so the group list may already name the user while the
    // running session is not yet in the group. Telling this user to join again would be no help,
    // hence the separate advice.
    LineFacts joined = out;
    joined.listedInGroup = true;
    LineFacts inGroupYetRefused = out;  // an ACL or a security module says no
    inGroupYetRefused.inGroup = inGroupYetRefused.listedInGroup = true;
    // With mode 0600 the group has no access, so joining dialout would change nothing and the
    // label must not suggest it. The details show the mode as crw-------.
    LineFacts ownerOnly = out;
    ownerOnly.mode = S_IFCHR | 0600;
    // The group bits are those of the baseline, 0660, so membership of root would open the line,
    // yet the label must not advise joining that group.
    LineFacts rootGroup = out;
    rootGroup.group = "root";
    // Built with the same helpers the panel code offers, because the login name and the way to
    // become root differ between the machines the test runs on.
    const std::string join = rootCommand("usermod -aG dialout " + loginName());
    const struct {
        const char* what;
        LineFacts facts;
        const char* label;
        std::string details;
    } rows[] = {
        {"not in the group", out, "/dev/ttyUSB0: no permission (join the dialout group)",
         "(" + join + "), then log out and in again."},
        {"in the group from the next login on", joined,
         "/dev/ttyUSB0: no permission (log out and in again for the dialout group)",
         "You are in the dialout group from your next login on"},
        {"in the group, refused all the same", inGroupYetRefused, "/dev/ttyUSB0: no permission",
         "You may not read and write it."},
        {"the group may not read it either", ownerOnly, "/dev/ttyUSB0: no permission",
         "crw------- root dialout"},
        {"root's group", rootGroup, "/dev/ttyUSB0: no permission", "You may not read and write it."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(row.label, lineInfoText(row.facts));
        // A refusal takes the place of the device's description in the label, so the details must
        // still say which adapter it is. This is checked for each row along with the row's own
        // text.
        const std::string details = lineInfoDetails(row.facts);
        EXPECT_NE(std::string::npos, details.find(row.details)) << details;
        EXPECT_NE(std::string::npos, details.find("FT232R USB UART (FTDI)")) << details;
    }
}

TEST(LineInfoTest, SaysWhenNothingIsThereOrItIsNoSerialLine) {
    // A failed look is told by lookError alone here: mode, owner and device numbers keep their
    // defaults and must not leak into the text.
    LineFacts missing;
    missing.path = "/dev/ttyUSB0";
    missing.lookError = ENOENT;
    // The label is the same as for a missing node; what differs is in the details, which name the
    // place the link points to.
    LineFacts dangling = missing;
    dangling.linkTarget = "/dev/pts/9";
    LineFacts hidden = missing;
    hidden.lookError = EACCES;
    // The baseline's major number and driver are kept, so these two cases check that the file type
    // in the mode decides first.
    LineFacts file = adapter({});
    file.mode = S_IFREG | 0644;
    LineFacts folder = adapter({});
    folder.mode = S_IFDIR | 0755;
    const struct {
        const char* what;
        LineFacts facts;
        const char* label;
        const char* details;
    } rows[] = {
        {"nothing there", missing, "No adapter at /dev/ttyUSB0", "plug the USB serial adapter in"},
        {"a link leading nowhere", dangling, "No adapter at /dev/ttyUSB0",
         "/dev/ttyUSB0 is a link to /dev/pts/9, which is not there."},
        {"a folder on the way refused", hidden,
         "/dev/ttyUSB0: cannot be looked at (Permission denied)", "Permission denied"},
        {"a file", file, "/dev/ttyUSB0: not a serial line (a regular file)", "not a serial line"},
        {"a folder", folder, "/dev/ttyUSB0: not a serial line (a directory)", "a directory"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(row.label, lineInfoText(row.facts));
        EXPECT_NE(std::string::npos, lineInfoDetails(row.facts).find(row.details))
            << lineInfoDetails(row.facts);
    }
}

// A pseudo-terminal of the test's own, and a folder with names leading to it.
class PtyTest : public ::testing::Test {
protected:
    void SetUp() override {
        char name[64];
        // A fatal failure here skips the test body but TearDown still runs, so the descriptors
        // start at -1, which close() merely refuses.
        ASSERT_EQ(0, openpty(&master_, &slave_, name, nullptr, nullptr));
        // Without this flag a program started by a test would inherit both ends. The sleep started
        // in the last test would then hold the master too and count as serving the line.
        fcntl(master_, F_SETFD, FD_CLOEXEC);
        fcntl(slave_, F_SETFD, FD_CLOEXEC);
        slavePath_ = name;
        std::string dir = ::testing::TempDir() + "line-facts.XXXXXX";
        // mkdtemp() writes the unique name over the X's in place, hence the writable buffer. It
        // makes the folder with mode 0700, which the test with another user relies on for its
        // first refusal.
        ASSERT_NE(nullptr, mkdtemp(&dir[0]));
        dir_ = dir;
        link_ = dir_ + "/ttyUSB0";
        ASSERT_EQ(0, symlink(slavePath_.c_str(), link_.c_str()));
    }
    void TearDown() override {
        close(master_);
        close(slave_);
        std::filesystem::remove_all(dir_);
    }

    int master_ = -1, slave_ = -1;
    std::string slavePath_, dir_, link_;
};

// What a child process that is nobody, with no groups, makes of the line.
std::string asNobody(const std::string& path) {
    // Giving up root cannot be undone, so it happens in a child that looks, sends its text through
    // this pipe and ends. The parent keeps its own identity.
    int out[2];
    if (pipe(out) != 0)
        return "pipe failed";
    const pid_t child = fork();
    if (child == 0) {
        close(out[0]);
        // The order matters: groups and group id have to go while the process is still root, as
        // after setuid() it may no longer change them. If any step fails, the empty facts are used
        // instead of an answer obtained with root's rights.
        const LineFacts facts = setgroups(0, nullptr) == 0 && setgid(65534) == 0 &&
                                        setuid(65534) == 0
                                    ? lookAtLine(path)
                                    : LineFacts{};
        const std::string text = facts.path.empty() ? "could not become nobody" : lineInfoText(facts);
        (void)!write(out[1], text.data(), text.size());
        // _exit() leaves without running the exit handlers or flushing the output buffers copied
        // from the parent, which would otherwise print the test's output twice.
        _exit(0);
    }
    // While the parent has a write end open itself, read() would never report the end of the data
    // and the loop below would hang.
    close(out[1]);
    std::string text;
    char buffer[256];
    ssize_t n;
    while ((n = read(out[0], buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<size_t>(n));
    close(out[0]);
    // Reaps the child. Its exit status is not needed, as a failure to become nobody already comes
    // back as text.
    waitpid(child, nullptr, 0);
    return text;
}

TEST_F(PtyTest, LooksAtTheRealLineThroughItsLinkWithoutOpeningIt) {
    const LineFacts facts = lookAtLine(link_);
    EXPECT_EQ(slavePath_, facts.linkTarget);
    EXPECT_TRUE(isPseudoTerminal(facts));
    EXPECT_TRUE(facts.mayOpen);
    EXPECT_EQ(link_ + ": pseudo-terminal " + slavePath_, lineInfoText(facts));
    EXPECT_EQ("No adapter at " + dir_ + "/ttyACM0", lineInfoText(lookAtLine(dir_ + "/ttyACM0")));
    // The link is still there, but its target is not: the look follows the link, so this counts as
    // no adapter just like a name that does not exist.
    ASSERT_EQ(0, unlink(link_.c_str()));
    ASSERT_EQ(0, symlink((dir_ + "/gone").c_str(), link_.c_str()));
    EXPECT_EQ("No adapter at " + link_, lineInfoText(lookAtLine(link_)));
}

// As root, access() grants everything: the refusal shows to another user.
TEST_F(PtyTest, AnotherUserIsToldTheyMayNotOpenIt) {
    // Becoming nobody takes root. For an ordinary user the test removes the permissions of its own
    // pseudo-terminal instead, which access() does respect for an owner who is not root.
    if (geteuid() != 0) {
        // Its owner is refused a node without permissions.
        ASSERT_EQ(0, chmod(slavePath_.c_str(), 0));
        EXPECT_EQ(link_ + ": no permission", lineInfoText(lookAtLine(link_)));
        return;
    }
    // The link's folder is the test's own, which nobody may not look into yet.
    EXPECT_EQ(link_ + ": cannot be looked at (Permission denied)", asNobody(link_));
    // Opens the way to the link, so that from here on a refusal comes from the node and no longer
    // from the folder.
    ASSERT_EQ(0, chmod(dir_.c_str(), 0755));
    // The owner alone has access, so there is no group to recommend and the label stops at "no
    // permission".
    ASSERT_EQ(0, chmod(slavePath_.c_str(), 0600));
    EXPECT_EQ(link_ + ": no permission", asNobody(link_));
    // The last case needs the real group. Where it is missing the test is reported as skipped,
    // though the expectations above have already been checked.
    const group* dialout = getgrnam("dialout");
    if (!dialout)
        GTEST_SKIP() << "no dialout group here";
    // Now the node looks like a real adapter's, root:dialout with 0660. Nobody is in no group, so
    // joining dialout is what would let them in.
    ASSERT_EQ(0, chown(slavePath_.c_str(), 0, dialout->gr_gid));
    ASSERT_EQ(0, chmod(slavePath_.c_str(), 0660));
    EXPECT_EQ(link_ + ": no permission (join the dialout group)", asNobody(link_));
}

// A /proc laid out by hand: processes with descriptors leading where the
// case needs them.
class ProcTreeTest : public PtyTest {
protected:
    // Lays out one process the way the kernel shows it: comm for its name, fd for links to what it
    // has open, fdinfo for details by descriptor number. It returns void because ASSERT_EQ needs
    // that; a failed assertion ends this helper, not the test calling it.
    void process(int pid, const std::string& name,
                 const std::map<int, std::string>& fds,
                 const std::map<int, std::string>& fdinfo = {}) {
        const std::string at = dir_ + "/proc/" + std::to_string(pid);
        std::filesystem::create_directories(at + "/fd");
        std::filesystem::create_directories(at + "/fdinfo");
        // The kernel ends comm with a newline, so the finder has to strip it for "cat (PID 100)"
        // to match.
        std::ofstream(at + "/comm") << name << "\n";
        // The links need not lead anywhere: "pipe:[4242]" is just the text readlink() gives for a
        // pipe in the real tree.
        for (const auto& [fd, target] : fds)
            ASSERT_EQ(0, symlink(target.c_str(), (at + "/fd/" + std::to_string(fd)).c_str()));
        for (const auto& [fd, info] : fdinfo)
            std::ofstream(at + "/fdinfo/" + std::to_string(fd)) << info;
    }
    std::string proc() const { return dir_ + "/proc"; }

    // The index /dev/pts gives this pseudo-terminal.
    int index() const { return std::stoi(slavePath_.substr(slavePath_.rfind('/') + 1)); }
};

TEST_F(ProcTreeTest, FindsTheOtherProgramsOnTheLineAndWhatServesIt) {
    const std::string other = dir_ + "/another-name";
    ASSERT_EQ(0, symlink(slavePath_.c_str(), other.c_str()));
    // Every master shows up as /dev/ptmx, whichever terminal it belongs to. The tty-index line in
    // its fdinfo tells them apart: for a slave at /dev/pts/7 it reads 7, and the master of the
    // next terminal reads 8.
    const std::string master = "flags:\t02\ntty-index:\t" + std::to_string(index()) + "\n";
    const std::string otherMaster = "flags:\t02\ntty-index:\t" + std::to_string(index() + 1) + "\n";
    process(100, "cat", {{0, "/dev/null"}, {3, link_}});           // by the name the panel opens
    process(101, "minicom", {{4, slavePath_}});                    // by where it leads
    process(102, "screen", {{5, other}});                          // by another name: the same device
    process(103, "gateway-sim", {{3, "/dev/ptmx"}, {4, slavePath_}}, {{3, master}});
    process(104, "tmux", {{3, "/dev/ptmx"}}, {{3, otherMaster}});  // another terminal's master
    process(105, "bash", {{0, "/dev/null"}, {1, "pipe:[4242]"}, {2, "socket:[17]"}});
    process(106, "ModemManager", {{0, "/dev/null"}});
    process(107, "servo-panel", {{7, slavePath_}});                // the panel itself
    // The real tree has folders that are no processes; names that are not numbers must be passed
    // over.
    std::filesystem::create_directories(proc() + "/self");
    std::filesystem::create_directories(proc() + "/sys");

    // 107 stands for the process asking. It has the slave open as well, yet must not be listed
    // among the holders.
    const LineUsers users = findLineUsers(proc(), link_, 107);
    EXPECT_EQ("cat (PID 100), minicom (PID 101) and screen (PID 102)", listedUsers(users.holders));
    // This one has both the master and the slave open, and is expected among the servers and not
    // among the holders.
    EXPECT_EQ("gateway-sim (PID 103)", listedUsers(users.servers));
    // It has no descriptor on the line at all: it is reported for running, whatever it has open.
    EXPECT_EQ("ModemManager (PID 106)", listedUsers(users.modemManagers));
    EXPECT_FALSE(users.partial);

    // The other end closed: the node is gone, and its holders' descriptors
    // say so after its name.
    const std::string closed = dir_ + "/ttyUSB2";
    // The target does not exist, so there is no device to compare by. The match has to come from
    // the name the link gives, with the " (deleted)" after it set aside.
    ASSERT_EQ(0, symlink("/dev/pts/closed-for-the-test", closed.c_str()));
    process(108, "picocom", {{3, "/dev/pts/closed-for-the-test (deleted)"}});
    EXPECT_EQ("picocom (PID 108)", listedUsers(findLineUsers(proc(), closed, 107).holders));

    // A name with nothing behind it has neither holders nor servers, while ModemManager is still
    // found, since that does not depend on the line.
    const LineUsers none = findLineUsers(proc(), dir_ + "/ttyUSB1", 107);
    EXPECT_TRUE(none.holders.empty() && none.servers.empty());
    EXPECT_EQ(1u, none.modemManagers.size());
    EXPECT_TRUE(findLineUsers(dir_ + "/no-proc", link_, 1).holders.empty());
}

TEST_F(PtyTest, FindsAChildProcessHoldingTheLineInTheRealProc) {
    const pid_t child = fork();
    if (child == 0) {
        // Its own descriptor on the line, and none on the master.
        const int fd = open(link_.c_str(), O_RDWR | O_NOCTTY);
        // This descriptor has no close-on-exec flag, so it stays open in sleep, unlike the ones
        // inherited from SetUp.
        if (fd < 0)
            _exit(1);
        execlp("sleep", "sleep", "30", static_cast<char*>(nullptr));
        _exit(1);
    }
    ASSERT_GT(child, 0);
    // Until the child has opened the line and become sleep.
    LineUsers users;
    // At most 500 waits of 10 ms, about five seconds, before the assertions below report the
    // failure.
    for (int tries = 0; tries < 500; ++tries) {
        users = findLineUsers("/proc", link_, getpid());
        // Waiting for the name matters: between fork and exec the child is still a copy of the
        // test, with its name and both ends of the pseudo-terminal.
        if (!users.holders.empty() && users.holders[0].name == "sleep")
            break;
        usleep(10000);
    }
    // Ended and reaped before the assertions, because a failing ASSERT_EQ returns at once and
    // would leave sleep running.
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    ASSERT_EQ(1u, users.holders.size());
    EXPECT_EQ(child, users.holders[0].pid);
    EXPECT_EQ("sleep", users.holders[0].name);
    // This process holds the master, and is the one asking.
    EXPECT_TRUE(users.servers.empty());
}

}  // namespace
