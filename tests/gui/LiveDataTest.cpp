// The live view's data: the ring stays bounded and in order, a failed read
// is a gap in the plot's lines and an empty CSV field, never -1, and the CSV
// file is written whole or not at all.
#include <gtest/gtest.h>

#include <dirent.h>
#include <errno.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ActionLog.h"
#include "LiveSamples.h"
#include "SampleCsv.h"

namespace {

// A sample at t seconds with servo 1 at position p1 and servo 2 at p2
// (noValue for a failed read); the other readings fixed.
LiveSample at(double t, int p1, int p2) {
    // Each servo's four readings stand in the order of the CSV columns: speed, position,
    // temperature, voltage. Servo 2's speed of 1074 is 1024 + 50, so bit 10 is set and the tests
    // meet a speed with a direction.
    return {t, false, {{0, p1, 35, 120}, {1074, p2, 36, 119}}};
}

// The braces leave the readings at zero, which would pass for real values, so each one is
// overwritten with noValue.
LiveSample failedAt(double t) {
    LiveSample s = {t, true, {}};
    for (auto& servo : s.values)
        for (int& v : servo)
            v = noValue;
    return s;
}

// Pushes in the order given, so the list must run from oldest to newest.
SampleRing ringOf(const std::vector<LiveSample>& samples) {
    SampleRing ring;
    for (const LiveSample& s : samples)
        ring.push(s);
    return ring;
}

// The time of each sample is its push number, which lets the checks below tell exactly which
// samples were kept.
TEST(SampleRingTest, KeepsTheNewestInOrderAndNoMore) {
    SampleRing ring;
    // Well past three fills, so old samples are replaced many times over and not just once.
    const int pushed = SampleRing::capacity * 3 + 17;
    for (int i = 0; i < pushed; ++i) {
        ring.push(at(i, i % 1024, 0));
        // The size grows by one with each push, then stays at capacity.
        ASSERT_EQ(std::min(i + 1, SampleRing::capacity), ring.size());
    }
    // Index 0 is the oldest sample kept. With capacity C, 3C + 17 samples are pushed, so it holds
    // number 2C + 17.
    for (int i = 0; i < ring.size(); ++i)
        ASSERT_EQ(pushed - SampleRing::capacity + i, ring.at(i).seconds) << i;
    EXPECT_EQ(pushed - 1, ring.newest().seconds);
    ring.clear();
    EXPECT_EQ(0, ring.size());
    // After a clear the next sample must be found at index 0 again, wherever the earlier pushes
    // had got to.
    ring.push(at(5, 1, 2));
    EXPECT_EQ(5, ring.at(0).seconds);
}

TEST(LiveLinesTest, AFailedReadBreaksTheLineAndIsNeverAValue) {
    // Servo 2 fails twice, a whole refresh fails once.
    const SampleRing ring = ringOf({at(0, 100, 200), at(1, 110, noValue), at(2, 120, noValue),
                                    at(3, 130, 230), failedAt(4), at(5, 150, 250)});
    struct Row {
        int servo;
        double from;
        std::vector<std::vector<double>> times;  // each line's sample times
    };
    // Servo 1 lacks only the refresh at 4 s, so its line breaks once. Servo 2 also lacks 1 s and 2
    // s, which leaves three lines of one point each: a lone sample still makes a line. From 4.5 s
    // on, the sample before the edge is the failed one at 4 s, so nothing enters from there.
    const Row rows[] = {
        {1, 0, {{0, 1, 2, 3}, {5}}},
        {2, 0, {{0}, {3}, {5}}},
        // Drawn from 2.5 s on: the sample before it enters from the edge.
        {1, 2.5, {{2, 3}, {5}}},
        {2, 4.5, {{5}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE("servo " + std::to_string(row.servo) + " from " + std::to_string(row.from));
        std::vector<std::vector<double>> times;
        // A line is added to the list before its points are read, so an empty line from servoLines
        // would show up as a mismatch.
        for (const PlotLine& line : servoLines(ring, row.servo, POSITION, row.from)) {
            times.emplace_back();
            for (const PlotPoint& p : line) {
                times.back().push_back(p.seconds);
                // No position is negative, so a negative value here would be a failed read drawn
                // as a point.
                EXPECT_GE(p.value, 0);
            }
        }
        EXPECT_EQ(row.times, times);
    }
}

TEST(LiveLinesTest, ReadingsInThePlotsUnits) {
    // One good sample gives one line with one point, which is what the [0][0] below relies on.
    const SampleRing ring = ringOf({at(0, 512, 0)});
    const struct {
        Quantity quantity;
        int servo;
        double value;
    } rows[] = {
        {POSITION, 1, 512},
        {SPEED, 1, 0},
        {SPEED, 2, -50 * 114.0 / 1023},  // 1074: bit 10 set, clockwise
        {TEMPERATURE, 2, 36},
        {VOLTAGE, 1, 12.0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.quantity);
        EXPECT_DOUBLE_EQ(row.value, servoLines(ring, row.servo, row.quantity, 0)[0][0].value);
    }
    // The same 50 without bit 10 comes out positive.
    EXPECT_DOUBLE_EQ(50 * 114.0 / 1023, plotValue(SPEED, 50));
}

TEST(LiveLinesTest, SpansWithoutAReplyRunBetweenTheSamplesAroundThem) {
    const SampleRing ring = ringOf({at(0, 1, 1), failedAt(1), failedAt(2), at(3, 1, 1),
                                    at(4, 1, 1), failedAt(5), failedAt(6)});
    using Spans = std::vector<std::pair<double, double>>;
    // The failures at 1 s and 2 s lie between the replies at 0 s and 3 s. Those at 5 s and 6 s
    // have no reply after them, so their span ends at the last failed sample.
    EXPECT_EQ((Spans{{0, 3}, {4, 6}}), failedSpans(ring, 0));
    // A span that ended before the start is left out; one that reaches past it keeps its own
    // beginning, 4 and not 4.5.
    EXPECT_EQ((Spans{{4, 6}}), failedSpans(ring, 4.5));
    // With no reply on either side the span has no width, but it is still reported.
    EXPECT_EQ((Spans{{1, 1}}), failedSpans(ringOf({failedAt(1)}), 0));
}

// A directory of its own for each test, removed with whatever is left in it.
class CsvFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string name = ::testing::TempDir() + "live-csv-test.XXXXXX";
        // mkdtemp writes the final name over the X's, so it needs the string's own buffer. A
        // failure returns from SetUp here, before dir_ is set.
        ASSERT_NE(nullptr, mkdtemp(&name[0]));
        dir_ = name;
    }
    // rmdir takes only an empty directory, so the files go first. unlink does not remove a folder:
    // a test that makes one must remove it itself.
    void TearDown() override {
        for (const std::string& f : files())
            unlink((dir_ + "/" + f).c_str());
        rmdir(dir_.c_str());
    }

    // Lists everything but the two dot entries, so a leftover temporary file shows up too. The
    // order is whatever readdir gives: sort before comparing more than one name. A directory that
    // cannot be opened gives an empty list.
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

    // A file that cannot be opened reads as empty text.
    static std::string contents(const std::string& path) {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // The stream is a temporary, so the file is closed, and the text written out, by the end of
    // the statement.
    static void write(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

    std::string dir_;
};

TEST_F(CsvFileTest, ARowPerSampleAndServoWithGapsLeftEmpty) {
    const SampleRing ring = ringOf({at(0.25, 512, noValue), failedAt(1.5)});
    const std::string path = dir_ + "/samples.csv";
    ASSERT_EQ("", saveSamplesCsv(ring, path));
    // Times have three decimals. A failed refresh still gets its row for each servo, with the time
    // and four empty fields.
    EXPECT_EQ("time_s,servo,present_speed,present_position,present_temperature,present_voltage\n"
              "0.250,1,0,512,35,120\n"
              "0.250,2,1074,,36,119\n"
              "1.500,1,,,,\n"
              "1.500,2,,,,\n",
              contents(path));
    EXPECT_EQ(std::vector<std::string>{"samples.csv"}, files());
    struct stat st;
    ASSERT_EQ(0, stat(path.c_str(), &st));
    // The mask can only be read by setting it, so it is put back at once.
    const mode_t mask = umask(0);
    umask(mask);
    // With a mask of 022 this expects 0644; a file left at a temporary's private 0600 would not
    // pass.
    EXPECT_EQ(0666 & ~mask, st.st_mode & 0777) << "the mode of a file made as usual";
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
    // A full ring, because the text has to outgrow the 4096 bytes allowed below. Only its length
    // matters here.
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
    // Written once and checked after each row, so the rows that aim at another path must leave
    // this file alone too.
    write(path, "older\n");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        struct rlimit saved;
        getrlimit(RLIMIT_FSIZE, &saved);
        if (row.fileTooLarge) {
            // Writing past the limit raises SIGXFSZ, which by default ends the process. Ignored,
            // it lets the write fail with EFBIG instead.
            signal(SIGXFSZ, SIG_IGN);
            // Only the soft limit is lowered. The hard one stays, so the process may raise the
            // soft one again afterwards.
            struct rlimit small = {4096, saved.rlim_max};
            setrlimit(RLIMIT_FSIZE, &small);
        }
        const std::string reason = saveSamplesCsv(big, row.path);
        // Put back before the checks, since the limit covers every file this process writes.
        setrlimit(RLIMIT_FSIZE, &saved);
        EXPECT_EQ(row.reason, reason);
        EXPECT_EQ("older\n", contents(path));
        std::vector<std::string> left = files();
        std::sort(left.begin(), left.end());
        EXPECT_EQ((std::vector<std::string>{"folder", "samples.csv"}), left);
    }
    rmdir((dir_ + "/folder").c_str());
}

// What a live refresh needs to know: did the gateway answer anything at all?
TEST(ActionLogTest, GatewayAnsweredUnlessEveryRequestWentUnanswered) {
    // An absent servo and a clean reply are of the same kind, SERVO_STATUS: either way the gateway
    // has spoken. A garbled reply does not count as an answer.
    const Report timeout{Trouble::GATEWAY_TIMEOUT, "DxComm Error: Timeout on GATEWAY communication line!", -1, 0, 0};
    const Report garbled{Trouble::BAD_REPLY, "Checksum failed", -1, 0, 0};
    const Report absent{Trouble::SERVO_STATUS, "", 2, 0x80, 0};
    const Report clean{Trouble::SERVO_STATUS, "", 1, 0, 0};
    const Report busy{Trouble::LINE_BUSY, "line busy: another program is using /dev/ttyUSB0", -1, 0, 0};
    struct Row {
        const char* what;
        std::vector<std::vector<Report>> requests;  // what each request heard
        std::vector<Report> before;                 // heard before any request
        bool answered;
    };
    // One answered request is enough for true, wherever it falls. With no request at all the
    // answer is false.
    const Row rows[] = {
        {"all timed out", {{timeout}, {timeout}, {timeout}}, {}, false},
        {"garbled or timed out", {{garbled, timeout}, {timeout}}, {}, false},
        {"one reply among timeouts", {{timeout}, {clean}, {timeout}}, {}, true},
        {"only an absent servo", {{absent}, {absent}}, {}, true},
        {"line busy: nothing sent", {}, {busy}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ActionLog log;
        for (const Report& r : row.before)
            log.hear(r);
        for (const auto& heard : row.requests) {
            // The request is logged before its reports, so that they are heard as belonging to it.
            log.request(1);
            for (const Report& r : heard)
                log.hear(r);
        }
        EXPECT_EQ(row.answered, log.gatewayAnswered());
    }
}

TEST(ActionLogTest, ThePanelsOwnLinesAreTheStatusLine) {
    // The program's name is dropped from the front, and a full stop is added only where the line
    // lacks one.
    const struct {
        Trouble trouble;
        const char* line;
        const char* status;
    } rows[] = {
        {Trouble::LIVE_STOPPED, "Live view stopped: the gateway is not answering.",
         "Live view stopped: the gateway is not answering."},
        {Trouble::SAVE_FAILED, "servo-panel: Samples not saved to /a/b.csv: Permission denied",
         "Samples not saved to /a/b.csv: Permission denied."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.line);
        ActionLog log;
        log.hear(Report{row.trouble, row.line, -1, 0, 0});
        // The line heard wins over the "Saved." passed in.
        EXPECT_EQ(row.status, log.statusText("Saved.", ""));
    }
}

}  // namespace
