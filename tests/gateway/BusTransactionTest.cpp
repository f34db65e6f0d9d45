// A bus transaction's record, on a bus the test plays on the master side of
// a pty: how each attempt ended, what was dropped on the way and why, and
// the status a request gets. servo-gateway's trace is made from this record
// alone, so what it says must be what happened.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "BusLine.h"
#include "BusTrace.h"
#include "BusTransaction.h"
#include "ScriptedBus.h"

using bustest::packet;
using gateway::AttemptRecord;
using End = AttemptRecord::End;

namespace {

// One row of the table: the instruction, the bus's part in it, and what the record must then say.
// The check is a plain function pointer, so its lambdas capture nothing and see the record alone.
struct Case {
    const char* what;
    p1::Packet instruction;
    size_t expected;                   // data bytes its status carries
    // One entry for each instruction packet the peer is to receive, so there are as many as there
    // are ends. Two packets in one entry, as in the first row, both answer the same attempt.
    std::vector<std::string> answers;  // what the bus sends for each attempt; "": nothing
    std::vector<End> ends;             // how each attempt ends
    int status;
    void (*check)(const gateway::TransactionRecord&);
};

TEST(BusTransactionTest, TheRecordSaysWhatEachAttemptSentAndWhatCameForIt)
{
    const Case cases[] = {
        {"another servo's status, then the one asked", {1, p1::kPing, {}}, 0,
         {packet(2, 0x00, {}) + " " + packet(1, 0x00, {})}, {End::Taken}, 0x00,
         [](const gateway::TransactionRecord& r) {
             ASSERT_EQ(1u, r.attempts[0].dropped.size());
             EXPECT_EQ(2, r.attempts[0].dropped[0].id);
             EXPECT_EQ(gateway::OwedStatuses::Fit::Unasked, r.attempts[0].dropped[0].fit);
         }},
        {"a bad checksum, then the retry's status", {1, p1::kRead, {36, 2}}, 2,
         {"FF FF 01 04 00 34 12 00", packet(1, 0x00, {0x34, 0x12})}, {End::Refused, End::Taken}, 0x00,
         [](const gateway::TransactionRecord& r) {
             // The bytes 01 04 00 34 12 add up to 4B, whose complement is B4, so the closing 00
             // cannot match.
             EXPECT_EQ("bad checksum", r.attempts[0].why);
             EXPECT_TRUE(r.attempts[0].garbled);
             EXPECT_EQ((std::vector<uint8_t>{0x34, 0x12}), r.params);
         }},
        {"a PING's status cut short, twice", {1, p1::kPing, {}}, 0, {"FF FF 01", "FF FF 01"},
         {End::Silent, End::Silent}, 0x90,
         [](const gateway::TransactionRecord& r) {
             // Bytes that stop short of a whole packet stay in got. Both attempts end Silent here
             // as in the next row, yet the status is 0x90 here and 0x80 there, where no part of a
             // status came.
             EXPECT_TRUE(r.attempts[1].incomplete);
             EXPECT_EQ(bustest::bytesOf("FF FF 01 "), r.attempts[1].got);
         }},
        {"a READ's own copy and nothing else", {1, p1::kRead, {36, 2}}, 2,
         {packet(1, p1::kRead, {36, 2}), ""}, {End::Silent, End::Silent}, 0x80,
         [](const gateway::TransactionRecord& r) {
             // The bus sends the instruction back byte for byte; it is dropped as a copy and does
             // not count as garbled.
             ASSERT_EQ(1u, r.attempts[0].dropped.size());
             EXPECT_TRUE(r.attempts[0].dropped[0].copy);
             EXPECT_FALSE(r.attempts[0].garbled);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bustest::ScriptedBus bus;
        gateway::BusLine line;
        std::string error;
        ASSERT_TRUE(line.open(bus.path(), 1000000, error)) << error;
        gateway::OwedStatuses owed;
        gateway::Strays strays(line, owed);
        gateway::RequestBudget budget;
        budget.begin();
        gateway::BusTiming timing(line.baud(), term::seconds(line.latency()));
        gateway::BusWork work{line, strays, owed, budget, timing};
        // A packet is six bytes besides its parameters: FF FF, id, length, code and checksum. The
        // READ rows thus allow for 8 bytes out and 8 back, the PING rows for 6 and 6.
        gateway::BusTransaction transaction(work, c.instruction, c.expected,
                                            timing.wait(6 + c.instruction.params.size(),
                                                        6 + c.expected,
                                                        gateway::BusTiming::kMaxReturnDelay),
                                            false);
        const std::string sent = packet(c.instruction.id, c.instruction.code,
                                        {c.instruction.params.begin(), c.instruction.params.end()});
        std::vector<std::string> seen;
        // Plays the servos while exchange runs on this thread. It takes a request before each
        // answer, and an empty answer still uses one up.
        std::thread peer([&] {
            for (const std::string& answer : c.answers) {
                seen.push_back(bus.receivePacket(1.0));
                if (!answer.empty())
                    bus.send(answer);
            }
        });
        gateway::TransactionRecord record = transaction.exchange(2);
        // Only the peer writes seen, so it may be read once the thread has ended.
        peer.join();
        // A retry must repeat the first packet exactly.
        EXPECT_EQ(std::vector<std::string>(c.answers.size(), sent), seen);
        std::vector<End> ends;
        for (const AttemptRecord& a : record.attempts) {
            ends.push_back(a.end);
            EXPECT_TRUE(a.written);
            EXPECT_LE(a.sent, a.ended);
        }
        EXPECT_EQ(c.ends, ends);
        EXPECT_EQ(c.status, record.status());
        c.check(record);
    }
}

}  // namespace
