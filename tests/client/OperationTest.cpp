// What the operations make of the replies they get, and of no reply at all.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "DxComm.h"
#include "FakeChannel.h"

namespace {

// Runs the client's operations over a FakeChannel and checks their results and the exact text they
// write to stderr. Small wrappers turn each operation into a function returning int, so pings,
// reads and writes can share one table and one loop. The first test lets the exchange succeed and
// varies the reply text; the second makes the exchange itself fail, and also checks the stored
// outcome and the number of requests.
const char timeoutLine[] = "DxComm Error: Timeout on GATEWAY communication line!\n";

struct ReplyCase {
    const char* what;
    std::string reply;
    std::function<int(DxComm&)> run;
    int result;
    // All that stderr must hold, compared exactly, so an empty string demands silence.
    std::string message;
};

int ping(DxComm& d) { return d.dxl_ping(1, 1) ? 1 : 0; }
int readByte(DxComm& d) { return d.dxl_read_byte(1, 1, 43); }
int readWord(DxComm& d) { return d.dxl_read_word(1, 1, 36); }
int readPosition(DxComm& d) { return d.readPosition(1, 1); }
// A write returns nothing, so the 0 is fixed here and only the stderr text can tell write cases
// apart.
int writeWord(DxComm& d) {
    d.dxl_write_word(1, 1, 30, 512);
    return 0;
}

std::string flag(const char* name) {
    return std::string("DxComm -> Error on returned packet: ") + name + "\n";
}

// When the decoder also complains, its own line comes first, as in the bad checksum case.
std::string invalid(const char* instruction) {
    return std::string("DxComm: Invalid data in packet received from instruction ") +
           instruction + "\n";
}

TEST(OperationTest, RepliesGiveResultsAndMessages) {
    // In a reply, the third byte is the data count and the first data byte is the status.
    // "%050103003412&B1" carries 3 bytes: status 00, then 34 and 12, low byte first, so 0x1234 or
    // 4660. The bytes before '&' add up to 0x4F, and B1 brings the sum to 0 in its low 8 bits. A
    // changed reply needs a new checksum, or the case ends up testing the checksum failure
    // instead.
    const std::vector<ReplyCase> cases = {
        {"ping ok", "%01010100&FD", ping, 1, ""},
        // Every status byte's flags are worded, once per reply; the result stays.
        {"ping with servo error bits", "%01010104&F9", ping, 1, flag("Overheating error")},
        {"ping servo silent", "%01010180&7D", ping, 0, flag("Device timeout")},
        {"ping two data bytes", "%0101020000&FC", ping, 0, invalid("PING")},
        {"read word", "%050103003412&B1", readWord, 4660, ""},
        {"read word servo silent", "%050103803412&31", readWord, -1, flag("Device timeout")},
        {"read word two data bytes", "%0501020034&C4", readWord, -1, invalid("READ_WORD")},
        {"read word bad checksum", "%050103003412&B2", readWord, -1,
         "Checksum failed\n" + invalid("READ_WORD")},
        {"read byte is unsigned", "%03010200FF&FB", readByte, 255, ""},
        {"read byte with servo error bits", "%0301020107&F2", readByte, 7, flag("Input voltage error")},
        {"read byte garbage", "%0301", readByte, -1, invalid("READ_BYTE")},
        {"read position", "%120103000002&E8", readPosition, 512, ""},
        {"read position one data byte", "%01010100&FD", readPosition, -1, invalid("READ_POSITION")},
        // writes look at nothing but the status byte, and say nothing of a bad reply
        {"write with bad reply", "%0601010000&00", writeWord, 0, ""},
        {"write rejected for its range", "%01010108&F5", writeWord, 0, flag("Range error")},
    };

    for (const ReplyCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A new channel and client for each case, so no buffer or recorded outcome carries over.
        FakeChannel fake;
        fake.cannedReply = c.reply;
        DxComm dx(&fake);
        testing::internal::CaptureStderr();
        const int result = c.run(dx);
        // This also ends the capture, which must happen before the next case starts one:
        // googletest allows a single stderr capture at a time.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
        EXPECT_EQ(result, c.result);
    }
}

// No reply or message here: the failing exchange delivers no reply, and the expected text depends
// on the outcome alone.
struct SilentCase {
    const char* operation;
    std::function<int(DxComm&)> run;
    int result;
};

// Every way an exchange can fail gives the operation's failure result and
// leaves the outcome for the caller; the timeout line is written once, but
// not for a line that has gone, which said so itself.
TEST(OperationTest, FailedExchangeWritesTheTimeoutLineOnce) {
    // Static, so the lambdas below can use the arrays without capturing them. The byte sync passes
    // ids as its values too, which is enough where only the failure matters.
    static const int ids[] = {1, 2};
    static const int values[] = {512, 100};
    const std::vector<SilentCase> cases = {
        {"reset", [](DxComm& d) { d.dxl_reset(1, 1); return 0; }, 0},
        {"ping", ping, 0},
        {"action", [](DxComm& d) { d.dxl_action(1); return 0; }, 0},
        {"read byte", readByte, -1},
        {"write byte", [](DxComm& d) { d.dxl_write_byte(1, 1, 25, 1); return 0; }, 0},
        {"read word", readWord, -1},
        {"write word", writeWord, 0},
        {"sync byte", [](DxComm& d) { d.dxl_syncWrite_byte(1, 2, 25, ids, ids); return 0; }, 0},
        {"sync word", [](DxComm& d) { d.dxl_syncWrite_word(1, 2, 30, ids, values); return 0; }, 0},
        {"reg write byte", [](DxComm& d) { d.dxl_regWrite_byte(1, 1, 25, 1); return 0; }, 0},
        {"reg write word", [](DxComm& d) { d.dxl_regWrite_word(1, 1, 30, 1); return 0; }, 0},
        {"goto position", [](DxComm& d) { d.gotoPosition(1, 1, 1, 2); return 0; }, 0},
        {"write position", [](DxComm& d) { d.writePosition(1, 1, 1, 2); return 0; }, 0},
        {"read position", readPosition, -1},
    };

    // REPLY is left out, being the outcome that counts as success. Each operation runs once per
    // outcome, so 14 operations make 56 runs.
    const Exchange failures[] = {Exchange::TIMED_OUT, Exchange::REJECTED, Exchange::NOT_OPEN,
                                 Exchange::LINE_GONE};
    for (const SilentCase& c : cases) {
        for (Exchange failure : failures) {
            SCOPED_TRACE(std::string(c.operation) + ", outcome " +
                         std::to_string(static_cast<int>(failure)));
            FakeChannel fake;
            fake.outcome = failure;
            // A reply left over from an earlier exchange must not be decoded.
            DxComm dx(&fake);
            // This is a valid word reply: decoded by mistake, it would make read word return 4660
            // instead of -1.
            std::snprintf(dx.rxBuffer, sizeof dx.rxBuffer, "%s", "%050103003412&B1");
            testing::internal::CaptureStderr();
            const int result = c.run(dx);
            EXPECT_EQ(testing::internal::GetCapturedStderr(),
                      failure == Exchange::LINE_GONE ? "" : timeoutLine);
            EXPECT_EQ(result, c.result);
            EXPECT_EQ(dx.lastExchange, failure);
            // Exactly one request: a failed exchange is not retried, and operations that send
            // several values still use a single packet.
            EXPECT_EQ(fake.calls.size(), 1u);
        }
    }
}

}  // namespace
