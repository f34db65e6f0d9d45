// The pose list as a file: what it writes reads back the same, and a file
// that breaks a rule is refused at its line with the reason, nothing kept.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PoseFile.h"

namespace {

// These tests run poseFileText and readPoseFile over one fixed set of three servos and their
// limits, two lists matched by index. One test writes poses and reads them back, another reads a
// hand-written layout, and the last feeds in broken texts and compares the line and the reason
// word for word. The texts to be read go through the helper read, which hands back the poses and,
// on request, the fault. The tests share only constants, so their order does not matter.
const std::vector<int> servos = {1, 2, 3};
// Servo 2 has protective limits; servo 3's are unknown.
const std::vector<AngleLimits> limits = {{0, 1023}, {200, 800}, {}};

std::vector<Pose> read(const std::string& text, PoseFileFault* fault = nullptr) {
    std::vector<Pose> poses;
    // The size goes along with the data, so a zero byte inside the text reaches the reader instead
    // of ending it; the row with a control character in its name depends on this.
    const PoseFileFault found = readPoseFile(text.data(), text.size(), servos, limits, poses);
    if (fault)
        *fault = found;
    return poses;
}

TEST(PoseFileTest, WhatIsSavedReadsBackTheSame) {
    // The values sit on the edges of what is allowed: durations of 100 and 60000 ms, positions 0
    // and 1023, servo 2 at its limits 200 and 800, an empty name and one beyond ASCII.
    const std::vector<Pose> poses = {
        {"Pose 1", 1000, {512, 256, 768}},
        {"Wave — à droite", 100, {0, 200, 1023}},
        {"", 60000, {1023, 800, 0}},
    };
    const std::string text = poseFileText(servos, poses);
    // Found at 0 means the text begins with exactly this. The round trip alone would still pass if
    // writer and reader changed the format together.
    EXPECT_EQ(0u, text.find("name\tduration_ms\t1\t2\t3\nPose 1\t1000\t512\t256\t768\n"));
    PoseFileFault fault;
    EXPECT_EQ(poses, read(text, &fault));
    EXPECT_TRUE(fault.empty()) << fault.reason;
}

// Columns in another order, CR LF line ends, and no newline at the end.
TEST(PoseFileTest, TakesTheServosInAnyOrderAndTheLineEndsOfOtherSystems) {
    PoseFileFault fault;
    const std::vector<Pose> poses =
        read("name\tduration_ms\t3\t1\t2\r\nA\t500\t768\t512\t300\r\nB\t0100\t7\t8\t201", &fault);
    ASSERT_TRUE(fault.empty()) << fault.reason;
    // Positions come back in the order of servos, not of the columns: A's 768, 512, 300 under 3,
    // 1, 2 become 512, 300, 768. The leading zero in 0100 leaves it decimal, 100.
    EXPECT_EQ((std::vector<Pose>{{"A", 500, {512, 300, 768}}, {"B", 100, {8, 201, 7}}}), poses);
}

TEST(PoseFileTest, AFileThatBreaksARuleIsRefusedAtItsLineAndNothingIsKept) {
    const std::string header = "name\tduration_ms\t1\t2\t3\n";
    const std::string good = "Pose 1\t1000\t512\t256\t768\n";
    struct Row {
        std::string text;
        int line;
        std::string reason;
    } rows[] = {
        {"", 1, "an empty file, not a pose list"},
        {"time_s,servo,present_speed\n0.000,1,0\n", 1,
         "not a pose list: its first line must be the header name, duration_ms and the servos' "
         "ids, separated by tabs"},
        {"name duration_ms 1 2 3\n" + good, 1,
         "not a pose list: its first line must be the header name, duration_ms and the servos' "
         "ids, separated by tabs"},
        {"name\tduration_ms\t1\t2\n" + good, 1, "no column for servo 3: the poses are for servos 1, 2 and 3"},
        {"name\tduration_ms\t1\t2\t3\t7\n" + good, 1,
         "servo 7 is not one of this window's servos (1, 2 and 3)"},
        {"name\tduration_ms\t1\t2\t2\t3\n" + good, 1, "servo 2 has two columns"},
        {"name\tduration_ms\t1\tx\t3\n" + good, 1, "\"x\" in the header is not a servo id"},
        {"name\tduration_ms\t1\t2\t3\t\n" + good, 1, "\"\" in the header is not a servo id"},
        {header, 2, "no poses after the header"},
        {header + good + "\n" + good, 3, "an empty line"},
        {header + "Pose 1\t1000\t512\t256\n", 2, "4 fields where the header has 5"},
        {header + "Pose 1\t1000\t512\t256\t768\t1\n", 2, "6 fields where the header has 5"},
        {header + "Pose\r1\t1000\t512\t256\t768\n", 2, "a name may not hold a line break"},
        {header + std::string("P\0se\t1000\t512\t256\t768\n", 22), 2,
         "a name may not hold a control character"},
        {header + "\xff\t1000\t512\t256\t768\n", 2, "a name must be text (UTF-8)"},
        {header + std::string(101, 'n') + "\t1000\t512\t256\t768\n", 2,
         "a name may have at most 100 characters"},
        {header + "Pose 1\t1 s\t512\t256\t768\n", 2, "the duration \"1 s\" is not a whole number of ms"},
        {header + "Pose 1\t-100\t512\t256\t768\n", 2,
         "the duration \"-100\" is not a whole number of ms"},
        {header + "Pose 1\t99\t512\t256\t768\n", 2, "the duration 99 ms is outside 100 to 60000"},
        {header + "Pose 1\t60001\t512\t256\t768\n", 2, "the duration 60001 ms is outside 100 to 60000"},
        {header + good + "Pose 2\t1000\t512\t 256\t768\n", 3,
         "servo 2's position \" 256\" is not a whole number"},
        {header + "Pose 1\t1000\t1024\t256\t768\n", 2, "servo 1's position 1024 is outside 0 to 1023"},
        {header + "Pose 1\t1000\t512\t801\t768\n", 2,
         "servo 2's position 801 lies outside its angle limits, 200 to 800"},
        {header + "Pose 1\t1000\t512\t256\t99999999999\n", 2,
         "servo 3's position \"99999999999\" is not a whole number"},
        {header + std::string(5000, 'a') + "\n", 2, "longer than 4096 bytes"},
    };
    for (const Row& row : rows) {
        // Cut to 60 characters, so that a failure in the 5000-byte row stays readable.
        SCOPED_TRACE(row.text.substr(0, 60));
        PoseFileFault fault;
        EXPECT_TRUE(read(row.text, &fault).empty());
        EXPECT_EQ(row.line, fault.line);
        EXPECT_EQ(row.reason, fault.reason);
    }

    // One pose more than the window keeps.
    std::string many = header;
    // The <= adds posesMax + 1 poses, the smallest count that is refused.
    for (size_t i = 0; i <= posesMax; ++i)
        many += good;
    PoseFileFault fault;
    EXPECT_TRUE(read(many, &fault).empty());
    EXPECT_EQ(static_cast<int>(posesMax) + 2, fault.line);
    EXPECT_EQ("more than 1000 poses", fault.reason);
}

}  // namespace
