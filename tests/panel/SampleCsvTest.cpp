// The live view's samples as a CSV file: a row per sample and servo, a
// failed read an empty field, written whole or not at all, and a file
// saved over keeping what was set on it.
#include <gtest/gtest.h>

#include <dirent.h>
#include <errno.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "LiveSamples.h"
#include "SampleCsv.h"
#include "SaveFolder.h"
#include "Samples.h"

namespace {

// The mode a file made as usual gets.
mode_t creationMode() {
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}


// A directory of its own for each test, removed with whatever is left in it.
class CsvFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string name = ::testing::TempDir() + "live-csv-test.XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(&name[0]));
        dir_ = name;
    }
    void TearDown() override {
        // Folders a case made read-only must let their files go.
        std::error_code error;
        namespace fs = std::filesystem;
        for (auto e = fs::recursive_directory_iterator(dir_, error);
             e != fs::recursive_directory_iterator(); e.increment(error))
            if (fs::is_directory(e->symlink_status(error)))
                chmod(e->path().c_str(), 0700);
        std::filesystem::remove_all(dir_, error);
    }

    std::vector<std::string> files() const {
        std::vector<std::string> names;
        DIR* d = opendir(dir_.c_str());
        while (dirent* e = d ? readdir(d) : nullptr)
            if (strcmp(e->d_name, ".") && strcmp(e->d_name, ".."))
                names.push_back(e->d_name);
        if (d)
            closedir(d);
        return names;
    }

    static std::string contents(const std::string& path) {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    static void write(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

    std::string dir_;
};

TEST_F(CsvFileTest, ARowPerSampleAndServoWithGapsLeftEmpty) {
    const SampleRing ring = ringOf({at(0.25, 512, noValue), failedAt(1.5)});
    const std::string path = dir_ + "/samples.csv";
    ASSERT_EQ("", saveSamplesCsv(ring, path));
    EXPECT_EQ("time_s,servo,present_speed,present_position,present_temperature,present_voltage\n"
              "0.250,1,0,512,35,120\n"
              "0.250,2,1074,,36,119\n"
              "1.500,1,,,,\n"
              "1.500,2,,,,\n",
              contents(path));
    EXPECT_EQ(std::vector<std::string>{"samples.csv"}, files());
    struct stat st;
    ASSERT_EQ(0, stat(path.c_str(), &st));
    EXPECT_EQ(creationMode(), st.st_mode & 0777) << "the mode of a file made as usual";
}

TEST_F(CsvFileTest, ReplacesAnOlderFileWhole) {
    const std::string path = dir_ + "/samples.csv";
    write(path, "older\n");
    ASSERT_EQ("", saveSamplesCsv(ringOf({at(0, 1, 2)}), path));
    EXPECT_EQ(samplesCsv(ringOf({at(0, 1, 2)})), contents(path));
    EXPECT_EQ(std::vector<std::string>{"samples.csv"}, files());
}

// However it fails, what the name held stays, and nothing else is left.
TEST_F(CsvFileTest, AFailureLeavesTheNameAsItWas) {
    SampleRing big;
    for (int i = 0; i < SampleRing::capacity; ++i)
        big.push(at(i, i, i));
    const std::string path = dir_ + "/samples.csv";
    struct Row {
        const char* what;
        std::string path;
        bool fileTooLarge;  // the write stops part way: a disk that fills up
        const char* reason;
    };
    const Row rows[] = {
        {"no such folder", dir_ + "/none/samples.csv", false, strerror(ENOENT)},
        {"the name is a folder", dir_ + "/folder", false, strerror(EISDIR)},
        {"the disk fills up", path, true, strerror(EFBIG)},
    };
    ASSERT_EQ(0, mkdir((dir_ + "/folder").c_str(), 0755));
    write(path, "older\n");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        struct rlimit saved;
        getrlimit(RLIMIT_FSIZE, &saved);
        if (row.fileTooLarge) {
            signal(SIGXFSZ, SIG_IGN);
            struct rlimit small = {4096, saved.rlim_max};
            setrlimit(RLIMIT_FSIZE, &small);
        }
        const std::string reason = saveSamplesCsv(big, row.path);
        setrlimit(RLIMIT_FSIZE, &saved);
        EXPECT_EQ(row.reason, reason);
        EXPECT_EQ("older\n", contents(path));
        std::vector<std::string> left = files();
        std::sort(left.begin(), left.end());
        EXPECT_EQ((std::vector<std::string>{"folder", "samples.csv"}), left);
    }
    rmdir((dir_ + "/folder").c_str());
}

// Saves as a user who is not root: this one, or nobody when the test runs as
// root, in a child so the test keeps its own ids.
std::string saveAsUser(const SampleRing& ring, const std::string& path) {
    if (geteuid() != 0)
        return saveSamplesCsv(ring, path);
    int out[2];
    if (pipe(out) != 0)
        return "no pipe";
    const pid_t child = fork();
    if (child == 0) {
        close(out[0]);
        const uid_t nobody = 65534;
        if (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0)
            _exit(1);
        const std::string reason = saveSamplesCsv(ring, path);
        _exit(write(out[1], reason.data(), reason.size()) == ssize_t(reason.size()) ? 0 : 1);
    }
    close(out[1]);
    std::string reason;
    char buffer[256];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;)
        reason.append(buffer, static_cast<size_t>(n));
    close(out[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? reason : "the child failed";
}

struct stat statOf(const std::string& path) {
    struct stat st = {};
    stat(path.c_str(), &st);
    return st;
}

bool isLink(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Saving over what is there keeps what the user set on it: its mode, owner
// and group, its other names, a link leading to it; a file this user may not
// write is refused; any name the folder takes is saved.
TEST_F(CsvFileTest, SavingOverAFileKeepsWhatTheUserSetOnIt) {
    const SampleRing ring = ringOf({at(0, 1, 2)});
    const std::string saved = samplesCsv(ring);
    const bool root = geteuid() == 0;
    const mode_t made = creationMode();
    using Setup = std::function<void(const std::string& in)>;
    auto file = [](const std::string& name, mode_t mode) {
        return [=](const std::string& in) {
            write(in + name, "older\n");
            chmod((in + name).c_str(), mode);
        };
    };
    struct Row {
        const char* what;
        Setup setUp;  // what is in the row's folder before
        std::string name;
        bool otherUser;  // saved by a user who is not root
        bool needsRoot;  // its set-up needs root
        std::string reason;
        std::vector<std::string> newAt, oldAt;  // names holding the new file, the old one
        mode_t mode;  // the mode of newAt's first name afterwards
        std::vector<std::string> links;  // names that are still symbolic links
    };
    const std::string longName(255, 'n');
    const Row rows[] = {
        {"a 0600 file", file("s.csv", 0600), "s.csv", false, false, "", {"s.csv"}, {}, 0600, {}},
        {"a 0444 file this user may not write, in a folder they may",
         [&](const std::string& in) {
             file("s.csv", 0444)(in);
             chmod(in.c_str(), 0777);
         },
         "s.csv", true, false,
         strerror(EACCES), {}, {"s.csv"}, 0444, {}},
        {"a 0444 file, for root who may write it", file("s.csv", 0444), "s.csv", false, true, "",
         {"s.csv"}, {}, 0444, {}},
        {"a symbolic link, written through to its target",
         [&](const std::string& in) {
             file("target.csv", 0640)(in);
             symlink("target.csv", (in + "s.csv").c_str());
         },
         "s.csv", false, false, "", {"target.csv"}, {}, 0640, {"s.csv"}},
        {"a chain of relative links into another folder",
         [&](const std::string& in) {
             mkdir((in + "sub").c_str(), 0755);
             file("sub/target.csv", 0600)(in);
             symlink("target.csv", (in + "sub/first").c_str());
             symlink("sub/first", (in + "s.csv").c_str());
         },
         "s.csv", false, false, "", {"sub/target.csv"}, {}, 0600, {"s.csv", "sub/first"}},
        {"a link to a file not there yet, which it makes",
         [](const std::string& in) { symlink("made.csv", (in + "s.csv").c_str()); }, "s.csv",
         false, false, "", {"made.csv"}, {}, made, {"s.csv"}},
        {"a file with a second name: both show the new one",
         [&](const std::string& in) {
             file("s.csv", 0640)(in);
             link((in + "s.csv").c_str(), (in + "other.csv").c_str());
         },
         "s.csv", false, false, "", {"s.csv", "other.csv"}, {}, 0640, {}},
        {"a folder this user may not write, a file they may",
         [&](const std::string& in) {
             file("s.csv", 0666)(in);
             chmod(in.c_str(), 0555);
         },
         "s.csv", true, false, "", {"s.csv"}, {}, 0666, {}},
        {"a file of another owner that this user may write",
         [&](const std::string& in) {
             file("s.csv", 0666)(in);
             chmod(in.c_str(), 0777);
         },
         "s.csv", true, true, "", {"s.csv"}, {}, 0666, {}},
        {"a name of 254 bytes", nullptr, longName.substr(1), false, false, "",
         {longName.substr(1)}, {}, made, {}},
        {"a name of 255 bytes over a 0600 file", file(longName, 0600), longName, false, false,
         "", {longName}, {}, 0600, {}},
        {"a chain of links that never ends",
         [](const std::string& in) {
             symlink("b", (in + "s.csv").c_str());
             symlink("s.csv", (in + "b").c_str());
         },
         "s.csv", false, false, strerror(ELOOP), {}, {}, 0, {"s.csv", "b"}},
        {"a named pipe, which nothing reads", [](const std::string& in) {
             mkfifo((in + "s.csv").c_str(), 0666);
         }, "s.csv", false, false, "Not a regular file", {}, {}, 0, {}},
    };
    ASSERT_EQ(0, chmod(dir_.c_str(), 0755));  // the other user reaches the rows' folders
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        if (row.needsRoot && !root)
            continue;
        const std::string in = dir_ + "/row" + std::to_string(++n) + "/";
        ASSERT_EQ(0, mkdir(in.c_str(), 0755));
        if (row.setUp)
            row.setUp(in);
        const std::string first = in + (row.newAt.empty() ? row.name : row.newAt[0]);
        const struct stat before = statOf(first);
        const std::string path = in + row.name;
        EXPECT_EQ(row.reason, row.otherUser ? saveAsUser(ring, path) : saveSamplesCsv(ring, path));
        for (const std::string& name : row.newAt)
            EXPECT_EQ(saved, contents(in + name)) << name;
        for (const std::string& name : row.oldAt)
            EXPECT_EQ("older\n", contents(in + name)) << name;
        for (const std::string& name : row.links)
            EXPECT_TRUE(isLink(in + name)) << name;
        if (row.mode) {
            const struct stat after = statOf(first);
            EXPECT_EQ(row.mode, after.st_mode & 07777);
            if (before.st_ino) {
                EXPECT_EQ(before.st_uid, after.st_uid) << "the owner";
                EXPECT_EQ(before.st_gid, after.st_gid) << "the group";
            }
        }
        for (const auto& e : std::filesystem::directory_iterator(in))
            EXPECT_NE('.', e.path().filename().string()[0]) << "left behind: " << e.path();
    }
}

// A file with two names is written where it is; a disk that fills up still
// leaves both names as they were.
TEST_F(CsvFileTest, AFullDiskLeavesBothNamesOfAFileAsTheyWere) {
    SampleRing big;
    for (int i = 0; i < SampleRing::capacity; ++i)
        big.push(at(i, i, i));
    const std::string path = dir_ + "/samples.csv", other = dir_ + "/other.csv";
    write(path, "older\n");
    ASSERT_EQ(0, link(path.c_str(), other.c_str()));
    struct rlimit saved;
    getrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = {4096, saved.rlim_max};
    setrlimit(RLIMIT_FSIZE, &small);
    const std::string reason = saveSamplesCsv(big, path);
    setrlimit(RLIMIT_FSIZE, &saved);
    EXPECT_EQ(strerror(EFBIG), reason);
    EXPECT_EQ("older\n", contents(path));
    EXPECT_EQ("older\n", contents(other));
    std::vector<std::string> left = files();
    std::sort(left.begin(), left.end());
    EXPECT_EQ((std::vector<std::string>{"other.csv", "samples.csv"}), left);
}
// Never the working directory: under the demo that is the source tree's ui/.
TEST_F(CsvFileTest, TheDialogOpensWhereTheLastSaveWentElseInDocumentsElseHome) {
    const std::string home = dir_ + "/home", documents = home + "/Documents",
                      runs = dir_ + "/runs", gone = dir_ + "/gone", file = dir_ + "/notes";
    for (const std::string& folder : {home, documents, runs})
        ASSERT_EQ(0, mkdir(folder.c_str(), 0700)) << folder;
    std::ofstream(file) << "not a folder\n";
    const struct {
        std::string last;
        const char* documents;
        std::string expected;
    } rows[] = {
        {"", documents.c_str(), documents},
        {runs, documents.c_str(), runs},
        {gone, documents.c_str(), documents},  // the last folder removed meanwhile
        {file, documents.c_str(), documents},
        {"", nullptr, home},                    // no documents folder set
        {"", "", home},
        {"", gone.c_str(), home},
        {"", file.c_str(), home},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.last + " | " + (row.documents ? row.documents : "(none)"));
        EXPECT_EQ(row.expected, saveFolder(row.last, row.documents, home));
    }
    EXPECT_EQ(runs, folderOf(runs + "/samples.csv"));
    EXPECT_EQ("/", folderOf("/samples.csv"));
}

}  // namespace
