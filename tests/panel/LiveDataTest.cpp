// The live view's data: the ring stays bounded and in order, a failed read
// is a gap in the plot's lines, never -1; and what an action's log makes of
// the gateway's answers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ActionLog.h"
#include "LiveSamples.h"
#include "PlotAxis.h"
#include "Samples.h"

namespace {

TEST(SampleRingTest, KeepsTheNewestInOrderAndNoMore) {
    SampleRing ring;
    // Enough to fill the ring three times over and go 17 samples into another round, so old
    // samples have been overwritten repeatedly.
    const int pushed = SampleRing::capacity * 3 + 17;
    for (int i = 0; i < pushed; ++i) {
        ring.push(at(i, i % 1024, 0));
        // The size grows by one with each push until it reaches the capacity, and then stays
        // there.
        ASSERT_EQ(std::min(i + 1, SampleRing::capacity), ring.size());
    }
    // Index 0 is the oldest sample kept. After 3 * capacity + 17 pushes that is the one from
    // second 2 * capacity + 17.
    for (int i = 0; i < ring.size(); ++i)
        ASSERT_EQ(pushed - SampleRing::capacity + i, ring.at(i).seconds) << i;
    EXPECT_EQ(pushed - 1, ring.newest().seconds);
    ring.clear();
    EXPECT_EQ(0, ring.size());
    // After a clear, index 0 must be the first new sample, wherever the ring had got to before.
    ring.push(at(5, 1, 2));
    EXPECT_EQ(5, ring.at(0).seconds);
}

TEST(LiveLinesTest, AFailedReadBreaksTheLineAndIsNeverAValue) {
    // Servo 2 fails twice, a whole refresh fails once.
    const SampleRing ring = ringOf({at(0, 100, 200), at(1, 110, noValue), at(2, 120, noValue),
                                    at(3, 130, 230), failedAt(4), at(5, 150, 250)});
    // The nested times show where a line breaks: {{0}, {3}, {5}} is three separate lines of one
    // point each.
    struct Row {
        size_t column;
        double from;
        std::vector<std::vector<double>> times;  // each line's sample times
    };
    // Column 1 lacks values at 1, 2 and 4, which leaves 0, 3 and 5 standing alone. From 4.5 on,
    // the sample before the edge is the failed one at 4, so nothing leads in and only 5 is left.
    const Row rows[] = {
        {0, 0, {{0, 1, 2, 3}, {5}}},
        {1, 0, {{0}, {3}, {5}}},
        // Drawn from 2.5 s on: the sample before it enters from the edge.
        {0, 2.5, {{2, 3}, {5}}},
        {1, 4.5, {{5}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE("column " + std::to_string(row.column) + " from " + std::to_string(row.from));
        std::vector<std::vector<double>> times;
        for (const PlotLine& line : servoLines(ring, row.column, POSITION, row.from)) {
            times.emplace_back();
            for (const PlotPoint& p : line) {
                times.back().push_back(p.seconds);
                // A failed reading let through as -1 would be caught here even if the times
                // matched.
                EXPECT_GE(p.value, 0);
            }
        }
        EXPECT_EQ(row.times, times);
    }
}

TEST(LiveLinesTest, ReadingsInThePlotsUnits) {
    // Only the two positions are given here; the speeds, temperature and voltage expected below
    // come from the readings that at() fills in itself.
    const SampleRing ring = ringOf({at(0, 512, 0)});
    const struct {
        Quantity quantity;
        size_t column;
        double value;
    } rows[] = {
        {POSITION, 0, 512},
        {SPEED, 0, 0},
        {SPEED, 1, -50 * 114.0 / 1023},  // 1074: bit 10 set, clockwise
        {TEMPERATURE, 1, 36},
        {VOLTAGE, 0, 12.0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.quantity);
        // One good sample makes one line with one point, hence the two zero indexes.
        EXPECT_DOUBLE_EQ(row.value, servoLines(ring, row.column, row.quantity, 0)[0][0].value);
    }
    // The same raw 50 without bit 10 gives the positive value, about 5.57 rpm.
    EXPECT_DOUBLE_EQ(50 * 114.0 / 1023, plotValue(SPEED, 50));
}

TEST(LiveLinesTest, SpansWithoutAReplyRunBetweenTheSamplesAroundThem) {
    const SampleRing ring = ringOf({at(0, 1, 1), failedAt(1), failedAt(2), at(3, 1, 1),
                                    at(4, 1, 1), failedAt(5), failedAt(6)});
    using Spans = std::vector<std::pair<double, double>>;
    // A span runs from the last good sample before the failures to the first good one after them,
    // here 0 to 3. The failures at 5 and 6 have no good sample after them, so their span ends at
    // the last failure.
    EXPECT_EQ((Spans{{0, 3}, {4, 6}}), failedSpans(ring, 0));
    // The span that ended at 3 is dropped. The other keeps its start at 4, although that lies
    // before the edge, and is not cut to 4.5.
    EXPECT_EQ((Spans{{4, 6}}), failedSpans(ring, 4.5));
    // With no good sample on either side the span shrinks to the failure's own time.
    EXPECT_EQ((Spans{{1, 1}}), failedSpans(ringOf({failedAt(1)}), 0));
}

// What a live refresh needs to know: did the gateway answer anything at all?
TEST(ActionLogTest, GatewayAnsweredUnlessEveryRequestWentUnanswered) {
    // The fields are the trouble, its text, the servo (-1 where none is concerned), the status
    // byte and the error number.
    const Report timeout{Trouble::GATEWAY_TIMEOUT, "DxComm Error: Timeout on GATEWAY communication line!", -1, 0, 0};
    const Report garbled{Trouble::BAD_REPLY, "Checksum failed", -1, 0, 0};
    // Status 0x80 marks a servo that did not answer, and hearing of it counts as an answer from
    // the gateway.
    const Report absent{Trouble::SERVO_STATUS, "", 2, 0x80, 0};
    const Report clean{Trouble::SERVO_STATUS, "", 1, 0, 0};
    const Report busy{Trouble::LINE_BUSY, "line busy: another program is using /dev/ttyUSB0", -1, 0, 0};
    struct Row {
        const char* what;
        std::vector<std::vector<Report>> requests;  // what each request heard
        std::vector<Report> before;                 // heard before any request
        bool answered;
    };
    // One status report is enough for an answer. Garbled data is not, and neither is a log without
    // requests.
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
            // Opens a request, so that the reports heard next are counted as its outcome.
            log.request(1);
            for (const Report& r : heard)
                log.hear(r);
        }
        EXPECT_EQ(row.answered, log.gatewayAnswered());
    }
}

TEST(ActionLogTest, ThePanelsOwnLinesAreTheStatusLine) {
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
        // "Saved." is the text for success and must not appear once a trouble was heard. The
        // program's prefix is dropped, and a full stop is added only where the line lacks one.
        EXPECT_EQ(row.status, log.statusText("Saved.", ""));
    }
}

// The speed pane's scale: the servos' real speeds (up to 114 rpm either way)
// fill it, in steps a reader counts in.
TEST(PlotAxisTest, FitsTheReadingsInRoundSteps) {
    const struct {
        double low, high;
        int intervals;
        AxisRange expected;
    } rows[] = {
        {0, 114, 3, {0, 150, 50}},
        {0, 114, 5, {0, 125, 25}},
        {0, 114, 6, {0, 120, 20}},
        {-114, 0, 3, {-150, 0, 50}},
        {-114, 114, 4, {-200, 200, 100}},
        {-5, 5, 4, {-5, 5, 2.5}},           // a steady 0 rpm, widened to the least span
        {0.6, 10.6, 4, {0, 15, 5}},
        {30, 40, 4, {30, 40, 2.5}},         // temperature
        {11.9, 12.3, 3, {11.8, 12.4, 0.2}}, // voltage
        {100, 100, 2, {100, 101, 0.5}},     // no span: one unit above it
        {-1, 1, 1, {-1, 1, 1}},             // two steps are the fewest
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.low) + " to " + std::to_string(row.high) + " in " +
                     std::to_string(row.intervals));
        const AxisRange range = fitAxis(row.low, row.high, row.intervals);
        EXPECT_DOUBLE_EQ(row.expected.low, range.low);
        EXPECT_DOUBLE_EQ(row.expected.high, range.high);
        EXPECT_DOUBLE_EQ(row.expected.step, range.step);
        EXPECT_LE(range.low, row.low);
        EXPECT_GE(range.high, row.high);
    }
}

}  // namespace
