// What each operation puts on the line: the whole request text, the reply
// limit it allows, and the calls it refuses to send at all.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "DxComm.h"
#include "FakeChannel.h"

namespace {

// Writes out the pairs of the longest sync writes: repeat("0102", 124) is 496 characters, each
// piece an id and its value.
std::string repeat(const std::string& piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += piece;
    return text;
}

// One operation and what the channel must be given for it. The call field only labels a failure.
struct RequestCase {
    const char* call;
    std::function<void(DxComm&)> run;
    std::string text;
    // In characters, from % through the checksum: 12 for a reply with one status byte, such as
    // %01010100&FD, two more for each data byte read, and 10 for a reply without status.
    int replyLimit;
};

// A frame is %, then instruction, port, count of the bytes that follow, and those bytes, two hex
// digits each, then & and the checksum. For ping 2 the bytes 01 01 01 02 add up to 5, and 0x100 -
// 5 gives FB.
TEST(RequestTest, EveryOperationSendsItsFrameWithItsReplyLimit) {
    // These are static so that the lambdas below can use them without a capture.
    static const int ids2[] = {1, 2};
    static const int byteValues[] = {1, 0};
    // Words go out low byte first: 512 is 0x0200 and becomes 0002, 100 becomes 6400. A value with
    // two different bytes shows a swap.
    static const int words100[] = {512, 100};
    static const int words256[] = {512, 256};
    // One bit more than a byte holds: 0x1FF must go out as FF.
    static const int wideByte[] = {0x1FF};
    // Sized for the largest counts accepted, 124 servos with bytes and 83 with words. The word
    // 0x0302 goes out as 0203, so with id 1 each servo adds 010203.
    static std::vector<int> ones(124, 1), twos(124, 2), words(83, 0x0302);

    // Unlike byte values in single writes, words are cut and not refused: -1 goes out as FFFF and
    // 0x12345 as 4523, its low sixteen bits. In sync writes the count byte covers the address and
    // all pairs or triples: 1 + 124 * 2 is F9, and 1 + 83 * 3 is FA.
    const std::vector<RequestCase> cases = {
        {"ping 1", [](DxComm& d) { d.dxl_ping(1, 1); }, "%01010101&FC", 12},
        {"ping 2", [](DxComm& d) { d.dxl_ping(1, 2); }, "%01010102&FB", 12},
        {"reset", [](DxComm& d) { d.dxl_reset(1, 1); }, "%00010101&FD", 12},
        {"action", [](DxComm& d) { d.dxl_action(1); }, "%020100&FD", 10},
        {"read byte", [](DxComm& d) { d.dxl_read_byte(1, 1, 43); }, "%030102012B&CE", 14},
        {"read word", [](DxComm& d) { d.dxl_read_word(1, 1, 36); }, "%0501020124&D3", 16},
        {"write byte", [](DxComm& d) { d.dxl_write_byte(1, 1, 25, 1); }, "%040103011901&DD", 12},
        // 255 is still a byte: the top of the range must not be refused
        {"write byte 255s", [](DxComm& d) { d.dxl_write_byte(1, 255, 255, 255); },
         "%040103FFFFFF&FB", 12},
        {"write word 512", [](DxComm& d) { d.dxl_write_word(1, 1, 30, 512); },
         "%060104011E0002&D4", 12},
        {"write word 1023", [](DxComm& d) { d.dxl_write_word(1, 1, 8, 1023); },
         "%0601040108FF03&EA", 12},
        {"write word -1", [](DxComm& d) { d.dxl_write_word(1, 1, 30, -1); },
         "%060104011EFFFF&D8", 12},
        {"write word 0x12345", [](DxComm& d) { d.dxl_write_word(1, 1, 30, 0x12345); },
         "%060104011E4523&6E", 12},
        {"reg write byte", [](DxComm& d) { d.dxl_regWrite_byte(1, 1, 25, 1); },
         "%090103011901&D8", 12},
        {"reg write word", [](DxComm& d) { d.dxl_regWrite_word(1, 2, 30, 300); },
         "%0A0104021E2C01&A4", 12},
        {"sync byte", [](DxComm& d) { d.dxl_syncWrite_byte(1, 2, 25, ids2, byteValues); },
         "%0701051901010200&D6", 10},
        {"sync byte none", [](DxComm& d) { d.dxl_syncWrite_byte(1, 0, 25, nullptr, nullptr); },
         "%07010119&DE", 10},
        // byte values are cut to their low eight bits
        {"sync byte masked", [](DxComm& d) { d.dxl_syncWrite_byte(1, 1, 25, ids2, wideByte); },
         "%0701031901FF&DC", 10},
        {"sync byte max", [](DxComm& d) { d.dxl_syncWrite_byte(1, 124, 30, ones.data(), twos.data()); },
         "%0701F91E" + repeat("0102", 124) + "&6D", 10},
        {"sync word 100", [](DxComm& d) { d.dxl_syncWrite_word(1, 2, 30, ids2, words100); },
         "%0801071E010002026400&69", 10},
        {"sync word 256", [](DxComm& d) { d.dxl_syncWrite_word(1, 2, 30, ids2, words256); },
         "%0801071E010002020001&CC", 10},
        {"sync word none", [](DxComm& d) { d.dxl_syncWrite_word(1, 0, 30, nullptr, nullptr); },
         "%0801011E&D8", 10},
        {"sync word max", [](DxComm& d) { d.dxl_syncWrite_word(1, 83, 30, ones.data(), words.data()); },
         "%0801FA1E" + repeat("010203", 83) + "&ED", 10},
        {"goto position", [](DxComm& d) { d.gotoPosition(1, 1, 512, 100); },
         "%1001050100026400&83", 12},
        {"write position", [](DxComm& d) { d.writePosition(1, 1, 512, 100); },
         "%1101050100026400&82", 12},
        {"read position", [](DxComm& d) { d.readPosition(1, 2); }, "%12010102&EA", 16},
    };

    for (const RequestCase& c : cases) {
        SCOPED_TRACE(c.call);
        // A new channel and client for each case, so calls[0] is the request of this case and
        // nothing carries over.
        FakeChannel fake;
        DxComm dx(&fake);
        // The canned reply does not suit every read; its message is not under test here.
        testing::internal::CaptureStderr();
        c.run(dx);
        testing::internal::GetCapturedStderr();
        // Must stop the test on failure, because the next line takes calls[0]. It also shows that
        // one operation makes just one exchange.
        ASSERT_EQ(fake.calls.size(), 1u);
        const FakeChannel::Call& sent = fake.calls[0];
        EXPECT_EQ(sent.request, c.text);
        EXPECT_EQ(sent.replyLimit, c.replyLimit);
        // Compares addresses, not text: the channel has to work directly on the client's own
        // buffers, not on copies.
        EXPECT_EQ(sent.requestPtr, dx.txBuffer);
        EXPECT_EQ(sent.replyPtr, dx.rxBuffer);
    }
}

TEST(RequestTest, LargestSyncWritesFillTheBufferExactly) {
    // 0xFFFF is too wide for a byte, so the byte frame has the expected size only if each value is
    // cut to two digits.
    std::vector<int> ids(124, 1), values(124, 0xFFFF);
    FakeChannel fake;
    DxComm dx(&fake);
    dx.dxl_syncWrite_byte(1, 124, 30, ids.data(), values.data());
    dx.dxl_syncWrite_word(1, 83, 30, ids.data(), values.data());
    ASSERT_EQ(fake.calls.size(), 2u);
    // The + 1 is for the terminating null. Bytes: 1 for %, 8 digits of header and address, 124 * 4
    // digits of pairs and 3 for & and checksum make 508. Words: 1 + 8 + 83 * 6 + 3 make 510. One
    // servo more would need 513 or 517.
    EXPECT_EQ(fake.calls[0].request.size() + 1, 509u);
    EXPECT_EQ(fake.calls[1].request.size() + 1, 511u);
}

// A call that must fail before anything reaches the channel, with the whole of what it prints.
struct RefusedCase {
    const char* call;
    std::function<int(DxComm&)> run;
    // Tells something only for calls that return a value: 0 is a ping's false, -1 a failed read.
    // For the others the lambda itself returns 0.
    int result;
    const char* message;
};

TEST(RequestTest, ArgumentsThatDoNotFitAreRefusedAndNothingIsSent) {
    // Longer than the refused counts of 125 and 84, so the lists really hold that many entries and
    // only the count can be the reason to refuse.
    static std::vector<int> many(200, 1);
    // The first id is good and the second is not: one bad entry refuses the whole frame, and the
    // message names its index.
    static const int badIds[] = {1, 256};
    static const int values[] = {0, 0};

    // The last case has two mistakes, address 256 and the id 256 in badIds. The message expected
    // names the address, so the address has to be checked before the list.
    const std::vector<RefusedCase> cases = {
        {"address 300", [](DxComm& d) { d.dxl_write_byte(1, 1, 300, 1); return 0; }, 0,
         "DxComm: WRITE_BYTE refused: address 300 is not a byte (0 to 255)\n"},
        {"byte value 256", [](DxComm& d) { d.dxl_write_byte(1, 1, 25, 256); return 0; }, 0,
         "DxComm: WRITE_BYTE refused: newValue 256 is not a byte (0 to 255)\n"},
        {"reg byte value -1", [](DxComm& d) { d.dxl_regWrite_byte(1, 1, 25, -1); return 0; }, 0,
         "DxComm: REG_WRITE_BYTE refused: newValue -1 is not a byte (0 to 255)\n"},
        {"ping id -1", [](DxComm& d) { return static_cast<int>(d.dxl_ping(1, -1)); }, 0,
         "DxComm: PING refused: id -1 is not a byte (0 to 255)\n"},
        {"read word port 256", [](DxComm& d) { return d.dxl_read_word(256, 1, 36); }, -1,
         "DxComm: READ_WORD refused: port 256 is not a byte (0 to 255)\n"},
        {"read byte address 1000", [](DxComm& d) { return d.dxl_read_byte(1, 1, 1000); }, -1,
         "DxComm: READ_BYTE refused: address 1000 is not a byte (0 to 255)\n"},
        {"read position id 999", [](DxComm& d) { return d.readPosition(1, 999); }, -1,
         "DxComm: READ_POSITION refused: id 999 is not a byte (0 to 255)\n"},
        {"action port -5", [](DxComm& d) { d.dxl_action(-5); return 0; }, 0,
         "DxComm: ACTION refused: port -5 is not a byte (0 to 255)\n"},
        {"goto id 256", [](DxComm& d) { d.gotoPosition(1, 256, 0, 0); return 0; }, 0,
         "DxComm: GOTO_POSITION refused: id 256 is not a byte (0 to 255)\n"},
        {"sync byte 125 servos",
         [](DxComm& d) { d.dxl_syncWrite_byte(1, 125, 25, many.data(), many.data()); return 0; }, 0,
         "DxComm: SYNC_WRITE_BYTE refused: servoCount 125 is outside 0 to 124\n"},
        {"sync word 84 servos",
         [](DxComm& d) { d.dxl_syncWrite_word(1, 84, 30, many.data(), many.data()); return 0; }, 0,
         "DxComm: SYNC_WRITE_WORD refused: servoCount 84 is outside 0 to 83\n"},
        {"sync word negative count",
         [](DxComm& d) { d.dxl_syncWrite_word(1, -1, 30, many.data(), many.data()); return 0; }, 0,
         "DxComm: SYNC_WRITE_WORD refused: servoCount -1 is outside 0 to 83\n"},
        {"sync byte null ids",
         [](DxComm& d) { d.dxl_syncWrite_byte(1, 2, 25, nullptr, values); return 0; }, 0,
         "DxComm: SYNC_WRITE_BYTE refused: idList is null for servoCount 2\n"},
        {"sync word null values",
         [](DxComm& d) { d.dxl_syncWrite_word(1, 1, 30, badIds, nullptr); return 0; }, 0,
         "DxComm: SYNC_WRITE_WORD refused: valueList is null for servoCount 1\n"},
        {"sync word id 256",
         [](DxComm& d) { d.dxl_syncWrite_word(1, 2, 30, badIds, values); return 0; }, 0,
         "DxComm: SYNC_WRITE_WORD refused: idList[1] 256 is not a byte (0 to 255)\n"},
        {"sync byte address 256",
         [](DxComm& d) { d.dxl_syncWrite_byte(1, 2, 256, badIds, values); return 0; }, 0,
         "DxComm: SYNC_WRITE_BYTE refused: address 256 is not a byte (0 to 255)\n"},
    };

    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.call);
        FakeChannel fake;
        DxComm dx(&fake);
        testing::internal::CaptureStderr();
        const int result = c.run(dx);
        // Compares all of standard error, so a second message for the same call would fail too.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
        EXPECT_EQ(result, c.result);
        EXPECT_TRUE(fake.calls.empty());
    }
}

}  // namespace
