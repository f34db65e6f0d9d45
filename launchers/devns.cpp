// servo-panel-devns: runs servo-panel with "/dev/ttyUSB0" leading to a given
// terminal, in a mount namespace whose /dev is its own, so the machine's
// /dev and any real adapter stay untouched.
//
//   servo-panel-devns LINE      the panel, its /dev/ttyUSB0 a link to LINE
//   servo-panel-devns --check   whether this system lets it make that /dev
//
// An unprivileged user gets the mount namespace inside a user namespace of
// its own; root needs the mount namespace alone. Every namespace is made by
// this one program, and the panel it runs is fixed when it is built, so a
// security profile that lets this program make user namespaces covers each
// unshare(2) the launchers need and lends that right to nothing else.
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#ifndef SERVO_PANEL_PROGRAM
#error "SERVO_PANEL_PROGRAM names the panel this program runs"
#endif

namespace {

const char kName[] = "servo-panel-devns";
const char kPanel[] = SERVO_PANEL_PROGRAM;

// Nodes a GTK program expects, bound one by one from the real /dev.
const char *const kNodes[] = {"null", "zero", "full", "random", "urandom", "tty", "ptmx"};
// Mounted directories carried over whole, with whatever is mounted below them.
const char *const kDirs[] = {"pts", "shm", "mqueue"};

// The step that failed and why, for the one line that reports it.
std::string failure;

bool fail(const std::string &step) {
  failure = step + ": " + std::strerror(errno);
  return false;
}

bool writeFile(const char *path, const std::string &text) {
  int fd = open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  ssize_t written = write(fd, text.data(), text.size());
  int error = errno;
  close(fd);
  errno = error;
  return written == static_cast<ssize_t>(text.size());
}

// Enters a new user namespace in which this process has the ids INSIDE,
// standing for the ids it has now. An unprivileged process may map only
// its own ids, and its group only once setgroups(2) is denied.
bool enterUserNamespace(uid_t uidInside, gid_t gidInside) {
  std::string uid = std::to_string(geteuid()), gid = std::to_string(getegid());
  if (unshare(CLONE_NEWUSER) != 0) return fail("unshare(CLONE_NEWUSER)");
  if (!writeFile("/proc/self/setgroups", "deny") && errno != ENOENT)
    return fail("writing /proc/self/setgroups");
  if (!writeFile("/proc/self/uid_map", std::to_string(uidInside) + " " + uid + " 1"))
    return fail("writing /proc/self/uid_map");
  if (!writeFile("/proc/self/gid_map", std::to_string(gidInside) + " " + gid + " 1"))
    return fail("writing /proc/self/gid_map");
  return true;
}

// The tmpfs that covers /dev, with the real nodes and mounts it needs. The
// working directory is the real /dev (DEV) meanwhile, so relative names
// still reach what the tmpfs covers.
bool fillDev(int dev, const char *line) {
  struct stat devStat;
  if (fstat(dev, &devStat) != 0) return fail("reading /dev");
  if (mount("devns", "/dev", "tmpfs", MS_NOSUID | MS_NOEXEC, "mode=755,size=64k") != 0)
    return fail("mounting a tmpfs on /dev");
  for (const char *node : kNodes) {
    struct stat st;
    if (fstatat(dev, node, &st, 0) != 0) continue;
    std::string to = std::string("/dev/") + node;
    int fd = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return fail("making " + to);
    close(fd);
    if (mount(node, to.c_str(), nullptr, MS_BIND, nullptr) != 0) return fail("binding " + to);
  }
  for (const char *dir : kDirs) {
    struct stat st;
    if (fstatat(dev, dir, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode)) continue;
    if (st.st_dev == devStat.st_dev) continue;  // a plain folder, no mount of its own
    std::string to = std::string("/dev/") + dir;
    if (mkdir(to.c_str(), 0755) != 0) return fail("making " + to);
    if (mount(dir, to.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0)
      return fail("binding " + to);
  }
  const char *const links[][2] = {{"/proc/self/fd", "/dev/fd"}, {"fd/0", "/dev/stdin"},
                                  {"fd/1", "/dev/stdout"},      {"fd/2", "/dev/stderr"},
                                  {line, "/dev/ttyUSB0"}};
  for (const auto &link : links)
    if (symlink(link[0], link[1]) != 0) return fail(std::string("linking ") + link[1]);
  return true;
}

// Makes the namespaces and the private /dev, and ends with the ids the
// caller had, in the working directory it had.
bool makePrivateDev(const char *line) {
  uid_t uid = getuid();
  gid_t gid = getgid();
  bool unprivileged = geteuid() != 0;
  if (unprivileged && !enterUserNamespace(0, 0)) return false;
  if (unshare(CLONE_NEWNS) != 0) return fail("unshare(CLONE_NEWNS)");
  // Nothing mounted from here on may show in the machine's own mounts.
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    return fail("making the mounts private");
  int here = open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (here < 0) return fail("opening the working directory");
  int dev = open("/dev", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dev < 0) {
    fail("opening /dev");
    close(here);
    return false;
  }
  bool made = fchdir(dev) == 0 ? fillDev(dev, line) : fail("entering /dev");
  if (made && fchdir(here) != 0) made = fail("returning to the working directory");
  close(dev);
  close(here);
  if (!made) return false;
  // Back to the caller's own ids, so D-Bus and file ownership see who it is.
  return !unprivileged || enterUserNamespace(uid, gid);
}

// Makes the private /dev in a child that ends at once: the caller stays as
// it was, and learns whether the panel could have one.
int check() {
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    std::printf("%s\n", std::strerror(errno));
    return 1;
  }
  pid_t child = fork();
  if (child < 0) {
    std::printf("fork: %s\n", std::strerror(errno));
    return 1;
  }
  if (child == 0) {
    close(report[0]);
    if (makePrivateDev("/dev/null")) _exit(0);
    ssize_t ignored = write(report[1], failure.data(), failure.size());
    (void)ignored;
    _exit(1);
  }
  close(report[1]);
  std::string why;
  char buffer[256];
  for (ssize_t n; (n = read(report[0], buffer, sizeof buffer)) != 0;) {
    if (n > 0) {
      why.append(buffer, n);
    } else if (errno != EINTR) {
      break;
    }
  }
  close(report[0]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return 0;
  std::printf("%s\n", why.empty() ? "the check ended without a word" : why.c_str());
  return 1;
}

void usage(FILE *to) {
  std::fprintf(to,
               "Usage: %s LINE\n"
               "       %s --check\n"
               "Runs %s with /dev/ttyUSB0 leading to the terminal LINE (an absolute path),\n"
               "in a mount namespace whose /dev is its own; the machine's /dev is not touched.\n"
               "With --check it only tries to make that /dev: status 0 if it can, otherwise\n"
               "status 1 and the step that failed on standard output.\n",
               kName, kName, kPanel);
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    usage(stderr);
    return 2;
  }
  std::string arg = argv[1];
  if (arg == "-h" || arg == "--help") {
    usage(stdout);
    return 0;
  }
  if (arg == "--check") return check();
  struct stat st;
  if (arg[0] != '/' || stat(arg.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) {
    std::fprintf(stderr, "%s: %s is no terminal (give the absolute path of one)\n", kName,
                 arg.c_str());
    return 2;
  }
  if (!makePrivateDev(arg.c_str())) {
    std::fprintf(stderr, "%s: cannot give the panel a /dev of its own: %s\n", kName,
                 failure.c_str());
    return 1;
  }
  execl(kPanel, kPanel, static_cast<char *>(nullptr));
  std::fprintf(stderr, "%s: cannot run %s: %s\n", kName, kPanel, std::strerror(errno));
  return 1;
}
