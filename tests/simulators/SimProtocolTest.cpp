// The simulator through the panel's own serial channel: replies, the control
// table, motion over time, and the requests it must not answer.
#include <gtest/gtest.h>

#include <time.h>

#include <memory>
#include <string>
#include <vector>

#include "Instructions.h"
#include "SimLine.h"
#include "SimProcess.h"

using simtest::frame;
using simtest::replyData;

namespace {

// Drives a freshly started gateway-sim process through DevCommUsb and compares its replies with
// literal register values. The fixture starts the simulator and opens the line, and its helpers
// turn byte lists into frames and replies back into numbers. Tests therefore share no servo state,
// but within a test the requests build on each other, so their order matters. With no arguments
// the simulator has servo 1 at position 512 and servo 2 at 256, which many expected values rely
// on.
constexpr int kPort = 1;
// Reply limits by reply data length.
constexpr int kLimit0 = 10, kLimit1 = 12, kLimit2 = 14, kLimit3 = 16;
// Status values as they arrive in the first data byte of a reply. The servo's own refusals use the
// first two, and kTimeout comes back when no servo answered.
constexpr int kRange = 0x08, kAngleLimit = 0x02, kTimeout = 0x80;

// An interrupted nanosleep stores the time left in ts, so the loop sleeps only the remainder.
// Expects ms of zero or more; 1500 becomes 1 s and 500000000 ns.
void sleepMs(int ms)
{
    struct timespec ts = {ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0) {
    }
}

class SimProtocolTest : public ::testing::Test {
protected:
    // A fatal failure here makes gtest skip the test body, so the tests can use line without
    // checking it for null.
    void SetUp() override
    {
        ASSERT_FALSE(sim.path().empty()) << "gateway-sim did not start";
        line = std::make_unique<DevCommUsb>(sim.path().c_str());
    }

    // Takes instruction, port, length and payload; frame() adds the markers and checksum. The
    // result starts with the status, is {-1} without a valid reply, and is empty for a valid reply
    // that carries no data.
    std::vector<int> ask(const std::vector<int>& bytes, int limit)
    {
        return replyData(*line, frame(bytes), limit);
    }
    // Joins the value low byte first: data 0, 0x00, 0x02 gives 512. Any status bit or a missing
    // reply gives -1, which no 16-bit register value can equal.
    int readWord(int id, int address)
    {
        std::vector<int> r = ask({READ_WORD, kPort, 2, id, address}, kLimit3);
        return r.size() == 3 && r[0] == 0 ? r[1] | (r[2] << 8) : -1;
    }
    int readByte(int id, int address)
    {
        std::vector<int> r = ask({READ_BYTE, kPort, 2, id, address}, kLimit2);
        return r.size() == 2 && r[0] == 0 ? r[1] : -1;
    }
    // Returns the status, or -1 without a valid reply. The value is sent low byte first, so 600
    // goes out as 0x58, 0x02.
    int writeWord(int id, int address, int value)
    {
        return ask({WRITE_WORD, kPort, 4, id, address, value & 0xFF, value >> 8}, kLimit1).at(0);
    }
    int writeByte(int id, int address, int value)
    {
        return ask({WRITE_BYTE, kPort, 3, id, address, value}, kLimit1).at(0);
    }

    // Must stay declared before line: members are destroyed in reverse order, so the line is
    // closed before the simulator is stopped.
    SimProcess sim{GATEWAY_SIM_PATH, {}};
    std::unique_ptr<DevCommUsb> line;
};

TEST_F(SimProtocolTest, EveryInstructionAnswersWithItsReplyLength)
{
    // The limit is the reply's length in characters: 10 for the markers, header and checksum, plus
    // 2 for each data byte.
    struct Row {
        std::vector<int> request;
        int limit;
        std::string reply;
    };
    // All rows run against one simulator, so the reads of factory values come before the writes,
    // and ACTION follows the two registered writes it carries out. Replies given as text check the
    // checksum without frame(): for PING, 01+01+01+00 is 3, and 0x100 - 3 is 0xFD.
    const Row rows[] = {
        {{PING, kPort, 1, 1}, kLimit1, "%01010100&FD"},
        {{READ_WORD, kPort, 2, 1, 36}, kLimit3, "%050103000002&F5"},
        {{READ_POSITION, kPort, 1, 2}, kLimit3, frame({READ_POSITION, kPort, 3, 0, 0x00, 0x01})},
        {{READ_BYTE, kPort, 2, 1, 43}, kLimit2, frame({READ_BYTE, kPort, 2, 0, 35})},
        {{READ_WORD, kPort, 2, 2, 0}, kLimit3, frame({READ_WORD, kPort, 3, 0, 12, 0})},
        {{WRITE_BYTE, kPort, 3, 1, 25, 1}, kLimit1, frame({WRITE_BYTE, kPort, 1, 0})},
        {{WRITE_WORD, kPort, 4, 1, 32, 100, 0}, kLimit1, frame({WRITE_WORD, kPort, 1, 0})},
        {{REG_WRITE_BYTE, kPort, 3, 1, 25, 0}, kLimit1, frame({REG_WRITE_BYTE, kPort, 1, 0})},
        {{REG_WRITE_WORD, kPort, 4, 2, 32, 50, 0}, kLimit1, frame({REG_WRITE_WORD, kPort, 1, 0})},
        {{ACTION, kPort, 0}, kLimit0, "%020100&FD"},
        {{GOTO_POSITION, kPort, 5, 1, 0x00, 0x02, 100, 0}, kLimit1, frame({GOTO_POSITION, kPort, 1, 0})},
        {{WRITE_POSITION, kPort, 5, 2, 0x00, 0x01, 100, 0}, kLimit1, frame({WRITE_POSITION, kPort, 1, 0})},
        {{SYNC_WRITE_BYTE, kPort, 5, 25, 1, 1, 2, 0}, kLimit0, frame({SYNC_WRITE_BYTE, kPort, 0})},
        {{SYNC_WRITE_WORD, kPort, 7, 30, 1, 0x00, 0x02, 2, 0x00, 0x01}, kLimit0, "%080100&F7"},
        {{SYNC_WRITE_WORD, kPort, 1, 30}, kLimit0, "%080100&F7"},   // no servos listed
        {{RESET, kPort, 1, 2}, kLimit1, frame({RESET, kPort, 1, 0})},
    };
    for (const Row& row : rows) {
        std::string request = frame(row.request);
        SCOPED_TRACE(request);
        // Zero-filled so that the comparison below finds a terminated string even if only the
        // reply's characters are stored.
        char reply[32] = {0};
        ASSERT_TRUE(line->txRx(request.c_str(), reply, row.limit));
        EXPECT_EQ(row.reply, reply);
    }
}

TEST_F(SimProtocolTest, AWriteIsReadBackAsTheServoStoresIt)
{
    struct Row {
        const char* what;
        std::vector<int> write;
        int readAddress;
        bool readAsWord;
        int expected;
    };
    // Payload words are low byte first: 0x2C, 0x01 is 300, and in the last row 0x90, 0x01 is the
    // speed 400, which lands in register 32, right after the goal in 30.
    const Row rows[] = {
        {"word register", {WRITE_WORD, kPort, 4, 1, 32, 0x2C, 0x01}, 32, true, 300},
        {"byte register", {WRITE_BYTE, kPort, 3, 2, 25, 1}, 25, false, 1},
        // The low half alone keeps the high byte: 1023 = 0x03FF becomes 0x0310.
        {"low half of a word", {WRITE_BYTE, kPort, 3, 1, 8, 0x10}, 8, true, 0x0310},
        // A word on a one-byte register spills into the next one.
        {"word on a byte register", {WRITE_WORD, kPort, 4, 1, 26, 5, 7}, 27, false, 7},
        {"goal and speed at once", {GOTO_POSITION, kPort, 5, 2, 0x2C, 0x01, 0x90, 0x01}, 32, true, 400},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_EQ(std::vector<int>{0}, ask(row.write, kLimit1));
        // The id is the first payload byte, after instruction, port and length.
        int id = row.write[3];
        EXPECT_EQ(row.expected, row.readAsWord ? readWord(id, row.readAddress)
                                                : readByte(id, row.readAddress));
    }
}

// Every byte of a servo nothing has written to, as an AX-12 leaves the
// factory; the reserved bytes (10, 19 to 23, 45) read as 0.
TEST_F(SimProtocolTest, AFreshServoReadsAsFromTheFactory)
{
    // The index is the register address, and words lie low byte first: 0xFF, 0x03 at 14 and 15 is
    // 1023.
    const int factory[50] = {
        12, 0, 24, 1, 1, 250, 0, 0, 0xFF, 0x03,       // model to CCW limit
        0, 70, 60, 140, 0xFF, 0x03, 2, 36, 36, 0,     // to alarm shutdown, reserved
        0, 0, 0, 0, 0, 0, 1, 1, 32, 32,               // reserved, torque off, LED off, compliance
        0x00, 0x02, 0, 0, 0xFF, 0x03, 0x00, 0x02, 0, 0,   // goal 512, speed 0, torque limit, position 512
        0, 0, 120, 35, 0, 0, 0, 0, 32, 0,             // load, 12.0 V, 35 C, not moving, punch
    };
    // Address 49 is the last in the table; reading byte 50 is a range error. A refused read gives
    // -1, which matches no entry.
    for (int address = 0; address < 50; ++address) {
        SCOPED_TRACE(address);
        EXPECT_EQ(factory[address], readByte(1, address));
    }
}

TEST_F(SimProtocolTest, RefusedAccessSetsItsErrorBitAndChangesNothing)
{
    // CW limit 100 makes goals below 100 fall outside the joint range.
    ASSERT_EQ(0, writeWord(1, 6, 100));
    // After the request, the word at checkAddress must still read as unchanged, whatever width the
    // request had.
    struct Row {
        const char* what;
        std::vector<int> request;
        int limit;
        int status;
        int checkAddress;
        int unchanged;
    };
    // Some check addresses sit one below the written one, so that the word read covers the target:
    // 44 covers byte 45, and 34 covers 35. The value 0xD0, 0x07 is 2000, above the top of 1023,
    // while goal 50 is within the register's range and fails only against the CW limit of 100.
    const Row rows[] = {
        {"read-only register", {WRITE_WORD, kPort, 4, 1, 0, 99, 0}, kLimit1, kRange, 0, 12},
        {"read-only reserved", {WRITE_BYTE, kPort, 3, 1, 45, 1}, kLimit1, kRange, 44, 0},
        // Refused for the address alone: 0 is what the bytes hold.
        {"reserved EEPROM bytes", {WRITE_WORD, kPort, 4, 1, 22, 0, 0}, kLimit1, kRange, 22, 0},
        {"word ending on read-only", {WRITE_WORD, kPort, 4, 1, 35, 0, 0}, kLimit1, kRange, 34, 1023},
        {"byte above range", {WRITE_BYTE, kPort, 3, 1, 24, 2}, kLimit1, kRange, 24, 0},
        {"word above range", {WRITE_WORD, kPort, 4, 1, 30, 0xD0, 0x07}, kLimit1, kRange, 30, 512},
        {"word below range", {WRITE_WORD, kPort, 4, 1, 48, 5, 0}, kLimit1, kRange, 48, 32},
        {"goal below CW limit", {WRITE_WORD, kPort, 4, 1, 30, 50, 0}, kLimit1, kAngleLimit, 30, 512},
        {"write past the table", {WRITE_WORD, kPort, 4, 1, 49, 0, 0}, kLimit1, kRange, 48, 32},
        {"read past the table", {READ_WORD, kPort, 2, 1, 49}, kLimit3, kRange, 36, 512},
        {"byte read past the table", {READ_BYTE, kPort, 2, 1, 50}, kLimit2, kRange, 36, 512},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::vector<int> reply = ask(row.request, row.limit);
        ASSERT_FALSE(reply.empty());
        EXPECT_EQ(row.status, reply[0]);
        EXPECT_EQ(row.unchanged, readWord(1, row.checkAddress));
    }
    EXPECT_EQ(0, readByte(1, 24)) << "a refused goal must not switch the torque on";
}

TEST_F(SimProtocolTest, JointModeMovesToTheGoalAndStops)
{
    // The speed goes first because writing the goal starts the motion. At the pace noted in the
    // wheel test, 136 units in 200 ms at speed 300, speed 500 covers the 88 units from 512 to 600
    // in about 78 ms, so the checks made during motion must follow the goal at once.
    ASSERT_EQ(0, writeWord(1, 32, 500));
    ASSERT_EQ(0, writeWord(1, 30, 600));
    EXPECT_EQ(1, readByte(1, 24)) << "a goal switches the torque on";
    EXPECT_EQ(1, readByte(1, 46));
    EXPECT_EQ(500, readWord(1, 38)) << "towards higher positions: bit 10 clear";
    int position = 512;
    double deadline = simtest::monotonicSeconds() + 2.0;
    while (position != 600 && simtest::monotonicSeconds() < deadline) {
        int now = readWord(1, 36);
        // Also ends the loop on a failed read, since -1 is below any position.
        ASSERT_GE(now, position) << "motion goes one way only";
        position = now;
        sleepMs(10);
    }
    EXPECT_EQ(600, position);
    EXPECT_EQ(0, readByte(1, 46));
    EXPECT_EQ(0, readWord(1, 38));
    EXPECT_EQ(256, readWord(2, 36)) << "the other servo stays put";
}

TEST_F(SimProtocolTest, WheelModeTurnsEndlesslyBothWays)
{
    // Both angle limits at 0 select wheel mode; servo 2 starts with a CCW limit of 1023.
    ASSERT_EQ(0, writeWord(2, 8, 0));
    ASSERT_EQ(0, writeWord(2, 6, 0));
    struct Row {
        int speed;
        int sign;
    };
    // Bit 10 of the speed, worth 1024, reverses the direction. The servo is still turning from the
    // first row when the second begins, so the starting position is read after the new speed is
    // written.
    for (Row row : {Row{300, +1}, Row{1024 + 300, -1}}) {
        SCOPED_TRACE(row.speed);
        ASSERT_EQ(0, writeWord(2, 32, row.speed));
        int before = readWord(2, 36);
        sleepMs(200);
        int after = readWord(2, 36);
        // Turned distance modulo a revolution; about 136 units in 200 ms.
        int moved = ((after - before) * row.sign + 1024) % 1024;
        // The modulo copes with passing the end of the range: 950 to 62 going up gives -888 + 1024
        // = 136. A turn the wrong way by 136 would show as 888, so the upper bound checks the
        // direction as well.
        EXPECT_GT(moved, 40);
        EXPECT_LT(moved, 600);
        EXPECT_EQ(row.speed, readWord(2, 38));
        EXPECT_EQ(1, readByte(2, 46));
    }
}

TEST_F(SimProtocolTest, RegisteredWritesWaitForAction)
{
    ASSERT_EQ(std::vector<int>{0}, ask({REG_WRITE_WORD, kPort, 4, 2, 32, 200, 0}, kLimit1));
    // Goal 0x0258 is 600 and speed 0x0064 is 100. The write is only registered, so servo 1 keeps
    // goal 512 until ACTION.
    ASSERT_EQ(std::vector<int>{0}, ask({WRITE_POSITION, kPort, 5, 1, 0x58, 0x02, 0x64, 0x00}, kLimit1));
    EXPECT_EQ(1, readByte(2, 44));
    EXPECT_EQ(1, readByte(1, 44));
    EXPECT_EQ(0, readWord(2, 32));
    EXPECT_EQ(512, readWord(1, 30));
    // ACTION is answered by a frame without data, hence an empty vector; a missing reply would be
    // {-1}.
    ASSERT_EQ(std::vector<int>{}, ask({ACTION, kPort, 0}, kLimit0));
    EXPECT_EQ(0, readByte(2, 44));
    EXPECT_EQ(0, readByte(1, 44));
    EXPECT_EQ(200, readWord(2, 32));
    EXPECT_EQ(600, readWord(1, 30));
    EXPECT_EQ(100, readWord(1, 32));
}

// As a servo leaves the factory: id 1, 1 Mbps, every register at its
// initial value; servo 1 is moved out of the way first.
TEST_F(SimProtocolTest, ResetBringsTheServoBackAsId1AtItsFactoryRate)
{
    ASSERT_EQ(0, writeByte(1, 3, 5));
    ASSERT_EQ(0, writeWord(2, 32, 123));
    ASSERT_EQ(0, writeWord(2, 8, 800));
    ASSERT_EQ(0, writeByte(2, 4, 34));
    // The id changes last because the writes above still address servo 2.
    ASSERT_EQ(0, writeByte(2, 3, 7));
    EXPECT_EQ(std::vector<int>{kTimeout}, ask({PING, kPort, 1, 2}, kLimit1));
    ASSERT_EQ(std::vector<int>{0}, ask({RESET, kPort, 1, 7}, kLimit1));
    EXPECT_EQ(std::vector<int>{kTimeout}, ask({PING, kPort, 1, 7}, kLimit1));
    EXPECT_EQ(1, readByte(1, 3));
    EXPECT_EQ(1, readByte(1, 4));
    EXPECT_EQ(0, readWord(1, 32));
    EXPECT_EQ(1023, readWord(1, 8));
    // Position tells the two servos apart: 256 is where servo 2 started, 512 where servo 1 did.
    EXPECT_EQ(256, readWord(1, 36)) << "a reset does not move the servo";
    EXPECT_EQ(512, readWord(5, 36)) << "the other servo keeps its id";
}

TEST_F(SimProtocolTest, NobodyAnswersForOtherIdsOrPorts)
{
    struct Row {
        std::vector<int> request;
        int limit;
    };
    const Row rows[] = {
        {{PING, kPort, 1, 3}, kLimit1},
        {{PING, 2, 1, 1}, kLimit1},
        {{READ_WORD, kPort, 2, 0, 36}, kLimit3},
        {{READ_BYTE, kPort, 2, 254, 3}, kLimit2},
        {{WRITE_WORD, kPort, 4, 9, 30, 0, 2}, kLimit1},
        {{READ_POSITION, 0, 1, 2}, kLimit3},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(frame(row.request));
        std::vector<int> reply = ask(row.request, row.limit);
        // A timeout reply has the full length of the reply asked for: limit 16 means (16 - 10) / 2
        // = 3 data bytes. A missing reply, {-1}, also has size 1, so for limit 12 only the status
        // check catches it.
        ASSERT_EQ(static_cast<size_t>((row.limit - 10) / 2), reply.size());
        EXPECT_EQ(kTimeout, reply[0]);
    }
}

TEST_F(SimProtocolTest, UnparsableRequestsGetNoReplyAndTheNextOneIsAnswered)
{
    const std::string ping = frame({PING, kPort, 1, 1});
    const struct {
        std::string request;
        const char* why;
    } rows[] = {
        {"%01010101&FD", "checksum off by one"},
        {"%01010101&fc", "lowercase checksum"},
        {"%01010201&FB", "length byte says two, one came"},
        {frame({0x0B, kPort, 1, 1}), "unknown instruction"},
        {frame({PING, kPort, 2, 1, 1}), "two payload bytes for PING"},
        {frame({SYNC_WRITE_WORD, kPort, 3, 30, 1, 0}), "sync entry cut short"},
        {"%0101 0101&FC", "space inside"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        char reply[32];
        EXPECT_FALSE(line->txRx(row.request.c_str(), reply, kLimit1));
        // A good PING after each bad request shows that nothing of it was left behind to spoil the
        // next frame.
        EXPECT_EQ(std::vector<int>{0}, replyData(*line, ping, kLimit1));
    }
}

TEST_F(SimProtocolTest, GarbageBeforeAFrameIsSkipped)
{
    const std::string ping = frame({PING, kPort, 1, 2});
    // A prefix must not contain a zero byte: replyData passes the request on as a C string, which
    // would end there and lose the PING.
    const struct {
        std::string prefix;
        const char* why;
    } rows[] = {
        {"hello\r\n&&FF", "text between frames"},
        {"%0101", "frame restarted by '%'"},
        {"%" + std::string(2000, '0'), "over-long frame with no '&'"},
        {"\x01\xff\x80\x7f", "binary bytes"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        EXPECT_EQ(std::vector<int>{0}, replyData(*line, row.prefix + ping, kLimit1));
    }
}

}  // namespace
