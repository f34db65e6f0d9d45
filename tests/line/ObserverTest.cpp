// What a channel's observers hear, on a real pseudo-terminal with a scripted
// gateway: each exchange's record (request, what was sent, the reply or
// what came instead, what was skipped before it, the outcome, its times),
// each late reply dropped, and each report with the exchange it belongs to,
// all in the order they happened.
#include "DevCommUsb.h"
#include "ExchangeFixture.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// Everything heard, in order: 'x' an exchange, 'd' a drop, 'r' a report.
class Heard : public LineObserver {
public:
    // Each callback adds one letter to a shared string, which keeps how the three kinds
    // interleave; the vectors keep the order within a kind but not across kinds. The record is
    // copied, so the tests can read it after the exchange has returned.
    void exchanged(const ExchangeRecord& r) override {
        order += 'x';
        exchanges.push_back(r);
    }
    void dropped(const DropRecord& r) override {
        order += 'd';
        drops.push_back(r);
    }
    void reported(const Report& r) override {
        order += 'r';
        reports.push_back(r);
    }
    std::string order;
    std::vector<ExchangeRecord> exchanges;
    std::vector<DropRecord> drops;
    std::vector<Report> reports;
};

// The expected record of one exchange. A rejected exchange still has a reply, the piece of the
// frame read up to the refusal, and skipped is what stood before the '%'.
struct Expected {
    Exchange outcome;
    std::string reply;
    std::string skipped;
};

// An empty line leaves the report's text uncompared; exchange is the one-based number, not an
// index.
struct ReportSeen {
    Trouble trouble;
    std::string line;
    long exchange;
};

// Both replies are 16 characters long, exactly the limit of the rows that use them.
const std::string word = "%050103000002&F5";
const std::string otherWord = "%0501030A0100&EB";

// Each row gets its own terminal, list, observer and channel, so exchange numbers start at 1 and
// no unread characters carry over from the row before.
TEST(LineObserverTest, EveryExchangeDropAndReportAsItHappened) {
    struct Row {
        const char* why;
        int limit;
        std::vector<Answer> answers;   // one per exchange; a negative delay: none
        bool hangUp;                   // the gateway takes the first request and goes
        std::vector<Expected> exchanges;
        std::string dropped;           // before the second exchange
        // Letters as Heard writes them. In "rxdx" the report comes while exchange 1 is under way,
        // then its record; 10 of the frame's 14 characters were kept as the reply, and the other 4
        // are dropped before exchange 2. In "xdrx" the answer comes after 150 ms, past the 100 ms
        // deadline, so the timed-out record precedes the drop and its report.
        std::string order;
        std::vector<ReportSeen> reports;
    } rows[] = {
        {"a good reply", 16, {{0, word, 0}}, false,
         {{Exchange::REPLY, word, ""}}, "", "x", {}},
        {"stray characters before the '%'", 16, {{0, "#?\r\n" + word, 0}}, false,
         {{Exchange::REPLY, word, "#?\r\n"}}, "", "x", {}},
        {"a reply split across reads", 16, {{0, word, 30}}, false,
         {{Exchange::REPLY, word, ""}}, "", "x", {}},
        {"an overlong frame, its rest dropped before the next exchange", 12,
         {{0, "%0301020020&DA", 0}, {0, "%01010100&FD", 0}}, false,
         {{Exchange::REJECTED, "%030102002", ""}, {Exchange::REPLY, "%01010100&FD", ""}},
         "0&DA", "rxdx",
         {{Trouble::BAD_REPLY,
           "DevCommUsb: frame size exceeds maximum allowed for the asked instruction"
           " => INVALID PACKET READ", 1}}},
        {"a garbled frame: a start inside the body", 14, {{0, "%0301%0301020020&DA", 0}}, false,
         {{Exchange::REJECTED, "%0301%", ""}}, "", "rx",
         {{Trouble::BAD_REPLY, "DevCommUsb: invalid start of frame read => INVALID PACKET READ",
           1}}},
        {"a late reply, dropped before the next exchange", 16,
         {{150, "%020100&FD", 0}, {5, otherWord, 0}}, false,
         {{Exchange::TIMED_OUT, "", ""}, {Exchange::REPLY, otherWord, ""}}, "%020100&FD", "xdrx",
         {{Trouble::LATE_REPLY, "DevCommUsb: dropped 10 characters that came after the reply timer",
           2}}},
        {"a silent gateway", 16, {{-1, "", 0}}, false,
         {{Exchange::TIMED_OUT, "", ""}}, "", "x", {}},
        {"a hang-up, and nothing sent after it", 16, {{-1, "", 0}, {-1, "", 0}}, true,
         {{Exchange::LINE_GONE, "", ""}, {Exchange::LINE_GONE, "", ""}}, "", "rxx",
         {{Trouble::LINE_UNUSABLE, "", 1}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        PtyPair pty;
        ASSERT_TRUE(pty.ok());
        LineObservers told;
        Heard heard;
        told.attach(heard);
        DevCommUsb channel(pty.slavePath(), DevCommUsb::unopened);
        channel.attachObservers(told);
        ASSERT_EQ(0, channel.openChannel());
        int master = pty.master();
        Peer gateway(channel, [&] {
            for (const Answer& a : row.answers) {
                if (!awaitRequest(master))
                    return;
                // Ends the gateway's process at once, without running the test program's exit
                // handlers, and closes its copy of the master.
                if (row.hangUp)
                    _exit(0);
                // With a negative delay the request has been read but nothing goes back, so the
                // exchange runs into its timer.
                if (a.delayMs >= 0)
                    answer(master, a);
            }
        });
        // A pseudo-terminal hangs up when the last descriptor of its master closes, so the test's
        // own must go too, after the gateway has started with its copy.
        if (row.hangUp)
            pty.closeMaster();
        CaptureStderr();
        const term::Instant start = term::now();
        // The returned outcome is left aside, since the observer's record is what is compared
        // below. The 32-character buffer exceeds the largest limit, 16.
        for (size_t i = 0; i < row.exchanges.size(); ++i) {
            char reply[32];
            channel.exchange(readWordRequest, reply, row.limit);
        }
        GetCapturedStderr();
        gateway.join();

        EXPECT_EQ(row.order, heard.order);
        ASSERT_EQ(row.exchanges.size(), heard.exchanges.size());
        // Carries the end of one exchange into the next check, so the times must run start,
        // started, ended, started, ended without overlap.
        term::Instant previous = start;
        for (size_t i = 0; i < row.exchanges.size(); ++i) {
            SCOPED_TRACE(i + 1);
            const ExchangeRecord& got = heard.exchanges[i];
            EXPECT_EQ(static_cast<long>(i + 1), got.number);
            EXPECT_EQ(readWordRequest, got.request);
            // In the hang-up row exchange 1 still counts its 14 characters, because the gateway
            // took them before it went; exchange 2 finds the line gone and sends none. Timed-out
            // and rejected exchanges sent the whole request as well.
            const bool nothingSent = got.outcome == Exchange::LINE_GONE && i > 0;
            EXPECT_EQ(nothingSent ? 0 : 14, got.sent);
            EXPECT_EQ(row.exchanges[i].outcome, got.outcome);
            EXPECT_EQ(row.exchanges[i].reply, got.reply);
            EXPECT_EQ(row.exchanges[i].skipped, got.skipped);
            EXPECT_EQ(static_cast<long>(got.skipped.size()), got.skippedCount);
            EXPECT_LE(previous, got.started);
            EXPECT_LE(got.started, got.ended);
            // An exchange ends by its 100 ms deadline, and one that waits
            // for nothing well before it.
            const term::Duration took = got.ended - got.started;
            EXPECT_LT(took, 400ms);
            // The floor of 95 ms shows that the exchange really waited for its timer.
            if (got.outcome == Exchange::TIMED_OUT) {
                EXPECT_GE(took, 95ms);
            }
            previous = got.ended;
        }
        if (row.dropped.empty()) {
            EXPECT_TRUE(heard.drops.empty());
        } else {
            // The drop has to lie between the two exchanges, so a row that expects one needs two
            // exchanges.
            ASSERT_EQ(1u, heard.drops.size());
            const DropRecord& drop = heard.drops[0];
            EXPECT_EQ(row.dropped, drop.chars);
            EXPECT_EQ(static_cast<long>(row.dropped.size()), drop.count);
            EXPECT_LE(heard.exchanges[0].ended, drop.from);
            EXPECT_LE(drop.from, drop.to);
            EXPECT_LE(drop.to, heard.exchanges[1].started);
        }
        ASSERT_EQ(row.reports.size(), heard.reports.size());
        for (size_t i = 0; i < row.reports.size(); ++i) {
            const Report& got = heard.reports[i];
            EXPECT_EQ(row.reports[i].trouble, got.trouble);
            if (!row.reports[i].line.empty()) {
                EXPECT_EQ(row.reports[i].line, got.line);
            }
            EXPECT_EQ(row.reports[i].exchange, got.exchange);
            // Numbers start at 1, so a report for exchange 2 belongs to element 1. The lower bound
            // is the row's start, not the exchange's: a late reply's drop is over by the time
            // exchange 2 starts, yet its report carries number 2.
            const ExchangeRecord& during = heard.exchanges[got.exchange - 1];
            EXPECT_GE(got.at, start);
            EXPECT_LE(got.at, during.ended);
        }
        // The observer is declared after the list and so destroyed before it; it has to be taken
        // off first.
        told.detach(heard);
    }
}

// A channel that holds no line tells its exchanges too, numbered on the
// owner's list across its channels; one with no list of its owner's keeps
// its own count.
TEST(LineObserverTest, ChannelsThatSendNothingAreToldAndNumberedByTheirOwner) {
    LineObservers told;
    Heard heard;
    told.attach(heard);
    // The path does not exist, so openChannel must fail. Before that call an exchange gives
    // NOT_OPEN, after it LINE_GONE.
    DevCommUsb first("/nonexistent/ttyUSB9", DevCommUsb::unopened);
    DevCommUsb second("/nonexistent/ttyUSB9", DevCommUsb::unopened);
    first.attachObservers(told);
    second.attachObservers(told);
    char reply[16];
    EXPECT_EQ(Exchange::NOT_OPEN, first.exchange(readWordRequest, reply, 16));
    EXPECT_EQ(Exchange::NOT_OPEN, second.exchange(readWordRequest, reply, 16));
    CaptureStderr();
    EXPECT_EQ(-1, first.openChannel());
    EXPECT_EQ(Exchange::LINE_GONE, first.exchange(readWordRequest, reply, 16));
    EXPECT_NE("", GetCapturedStderr());
    ASSERT_EQ(3u, heard.exchanges.size());
    // The first channel made exchanges 1 and 3 and the second made 2: the count belongs to the
    // shared list, not to a channel.
    EXPECT_EQ(3, heard.exchanges[2].number);
    EXPECT_EQ(Exchange::NOT_OPEN, heard.exchanges[1].outcome);
    EXPECT_EQ(Exchange::LINE_GONE, heard.exchanges[2].outcome);
    for (const ExchangeRecord& record : heard.exchanges) {
        EXPECT_EQ(0, record.sent);
        EXPECT_EQ("", record.reply);
    }
    ASSERT_EQ(1u, heard.reports.size());
    EXPECT_EQ(Trouble::LINE_UNUSABLE, heard.reports[0].trouble);
    EXPECT_EQ(2, heard.reports[0].exchange);  // made after the second exchange

    DevCommUsb alone("/nonexistent/ttyUSB9", DevCommUsb::unopened);
    alone.exchange(readWordRequest, reply, 16);
    // Its own list counts from 1, while the shared observer still holds 3 records and was told
    // nothing of this exchange.
    EXPECT_EQ(1, alone.observers().currentExchange());
    EXPECT_EQ(3u, heard.exchanges.size());
    told.detach(heard);
}

}  // namespace
