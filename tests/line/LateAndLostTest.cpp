// Replies that come too late or queued behind each other, which answer no
// later request, and lines that go away in the middle of an exchange.
#include "DevCommUsb.h"
#include "ExchangeFixture.h"
#include "KindsHeard.h"
#include "Report.h"

#include <sys/socket.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// A reply that comes after its exchange gave up, whole or split across the
// deadline, answers nothing: not the next request on the channel, nor the
// first one of a channel opened on the line next; also when a caller that
// may not wait listens it out a look at a time, none of which waits.
TEST_F(SerialExchangeTest, LateReplyIsNeverTakenForALaterRequest) {
    struct Row {
        const char* why;
        Answer late;
        bool newChannel;
        bool byLooks = false;
    } rows[] = {
        {"1 ms late", {101, "%020100&FD", 0}, false},
        {"50 ms late", {150, "%020100&FD", 0}, false},
        {"split across the deadline", {70, "%050103000002&F5", 60}, false},
        {"late, then split", {110, "%050103000002&F5", 30}, false},
        {"50 ms late, next channel", {150, "%020100&FD", 0}, true},
        {"split across the deadline, next channel", {70, "%050103000002&F5", 60}, true},
        {"50 ms late, a look at a time", {150, "%020100&FD", 0}, false, true},
        {"split across the deadline, a look at a time", {70, "%050103000002&F5", 60}, false,
         true},
    };
    const std::string next = "%0501030A0100&EB";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        int master = pty.master();
        Peer gateway(*channel, [&] {
            if (awaitRequest(master))
                answer(master, row.late);
            if (awaitRequest(master))
                answer(master, {0, next, 0});
        });
        // A loaded machine may see a barely late reply in time: its own, then.
        Outcome first = exchange(16);
        if (first.result) {
            EXPECT_EQ(row.late.reply, first.stored);
        }
        if (row.newChannel) {
            channel->closeChannel();
            channel->openChannel();
        }
        std::string lookedOut;
        if (row.byLooks)
            CaptureStderr();
        for (int looks = 0; row.byLooks && looks < 100; ++looks) {
            const term::Instant before = term::now();
            const term::Duration wait = channel->listenOut();
            EXPECT_LT(term::inMillis(term::now() - before), 5) << "a look waited";
            if (wait == term::Duration::zero())
                break;
            term::pauseUntil(term::Deadline::after(std::min(wait, term::seconds(0.01))));
        }
        if (row.byLooks)
            lookedOut = GetCapturedStderr();
        alarmOn = true;  // as a stale expiry leaves it; it must not count
        Outcome second = exchange(16);
        EXPECT_TRUE(second.result);
        EXPECT_EQ(next, second.stored);
        // What was dropped is told once, where it was dropped.
        EXPECT_THAT(second.errors,
                    testing::MatchesRegex("(DevCommUsb: dropped [0-9]+ characters that came "
                                          "after the reply timer\n)?"));
        if (!first.result && !row.newChannel) {
            EXPECT_NE("", second.errors + lookedOut);
        }
        EXPECT_LT(second.millis, 400);  // the drop's bound and a reply
        gateway.join();
    }
}

// Replies queued up behind each other, as from a gateway catching up after
// a stall, cannot be told apart: the one an exchange takes first may answer
// an earlier request that gave up. So it counts for none, and the rest of
// the queue answers nothing later, on this channel or the next.
TEST_F(SerialExchangeTest, QueuedRepliesAnswerNoRequest) {
    struct Row {
        const char* why;
        bool newChannel;
    } rows[] = {{"same channel", false}, {"next channel", true}};
    const std::string stale = "%050103000002&F5";
    const std::string next = "%0501030A0100&EB";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        ASSERT_TRUE(pty.send(stale + stale + stale));
        Outcome out = exchange(16);
        EXPECT_EQ(Exchange::REJECTED, out.exchanged);
        EXPECT_THAT(out.errors, testing::HasSubstr("frames queued behind the reply"));
        if (row.newChannel) {
            channel->closeChannel();
            channel->openChannel();
        }
        int master = pty.master();
        Peer gateway(*channel, [&] {
            if (awaitRequest(master))
                answer(master, {5, next, 0});
        });
        out = exchange(16);
        EXPECT_TRUE(out.result);
        EXPECT_EQ(next, out.stored);
        gateway.join();
    }
}

// A stream socket reports end of input as a line would: read returns 0.
class EndOfInput {
public:
    explicit EndOfInput(DevCommUsb& channel) : channel_(channel), ttyFd_(channel.ttyFd) {
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends_) == 0)
            channel_.ttyFd = ends_[0];
    }
    ~EndOfInput() {
        channel_.ttyFd = ttyFd_;
        close(ends_[0]);
        close(ends_[1]);
    }
    bool ok() const { return channel_.ttyFd != ttyFd_; }
    // Sends text, then ends the stream.
    bool sendLast(const std::string& text) {
        bool sent = write(ends_[1], text.data(), text.size()) ==
                    static_cast<ssize_t>(text.size());
        return sent && shutdown(ends_[1], SHUT_WR) == 0;
    }

private:
    DevCommUsb& channel_;
    int ttyFd_;
    int ends_[2] = {-1, -1};
};

// A line that goes away leaves nothing to go on with: the exchange says so
// in its one line and LINE_GONE, the channel sends nothing more, and giving
// it back says nothing further. Nothing ends the process.
class LostLineTest : public SerialExchangeTest {
protected:
    // After the exchange that lost the line: nothing more goes out.
    void expectNothingMore() {
        Outcome again = exchange(14);
        EXPECT_EQ(Exchange::LINE_GONE, again.exchanged);
        EXPECT_EQ("", again.errors);
        EXPECT_LT(again.millis, 50);
        EXPECT_TRUE(channel->lineGone());
    }
    void expectQuietRelease() {
        CaptureStderr();
        channel.reset();
        EXPECT_EQ("", GetCapturedStderr());
    }
};

TEST_F(LostLineTest, EndOfInputAnywhereInAReply) {
    struct Row {
        const char* why;
        std::string line;
        std::string message;
    } rows[] = {
        {"while hunting", "&D", "DevCommUsb: comm channel seems to be closed, try again?"},
        {"in the body", "%0301",
         "DevCommUsb: comm channel seems to be closed => INVALID PACKET READ"},
        {"on a checksum character", "%0301020020&D",
         "DevCommUsb: comm channel seems to be closed, try again?"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        channel = std::make_unique<DevCommUsb>(pty.slavePath());
        {
            EndOfInput line(*channel);
            ASSERT_TRUE(line.ok());
            line.sendLast(row.line);
            KindsHeard heard(*channel);
            Outcome out = exchange(14);
            EXPECT_EQ(Exchange::LINE_GONE, out.exchanged);
            EXPECT_EQ(row.message + "\n", out.errors);
            EXPECT_EQ(std::vector<Trouble>{Trouble::LINE_UNUSABLE}, heard.kinds);
            EXPECT_EQ(row.message, channel->lineLoss()->line);
            EXPECT_EQ(0, channel->lineLoss()->error);
            expectNothingMore();
        }
        expectQuietRelease();
    }
}

// A line that went away before the request: the write fails with EIO.
TEST_F(LostLineTest, WriteToAVanishedLine) {
    pty.closeMaster();
    Outcome out = exchange(14);
    EXPECT_EQ(Exchange::LINE_GONE, out.exchanged);
    EXPECT_EQ("Comm channel: Input/output error\n", out.errors);
    EXPECT_EQ(EIO, channel->lineLoss()->error);
    expectNothingMore();
    expectQuietRelease();
}

// The gateway takes the request and goes away. Depending on the kernel, a
// pty whose master is gone then reads as end of input or fails with EIO;
// either way the line is lost.
TEST_F(LostLineTest, GatewayHangup) {
    int master = pty.master();
    Peer gone(*channel, [master] {
        char request[sizeof readWordRequest - 1];
        if (read(master, request, sizeof request) < 0)
            _exit(1);
    });
    pty.closeMaster();
    Outcome out = exchange(14);
    EXPECT_EQ(Exchange::LINE_GONE, out.exchanged);
    EXPECT_THAT(out.errors, testing::MatchesRegex(
                                "^(DevCommUsb: comm channel seems to be closed, try again\\?|"
                                "Comm channel: Input/output error)\n$"));
    expectNothingMore();
    expectQuietRelease();
}

}  // namespace
