// The reporting path: every line on standard error word for word, and the
// same report, with what it is about, when and after which exchange, at the
// observers of the channel it was made on.
#include <gtest/gtest.h>

#include <errno.h>

#include <string>
#include <vector>

#include "DxComm.h"
#include "FakeChannel.h"
#include "LineObservers.h"

namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

class Recorder : public LineObserver {
public:
    void reported(const Report& r) override { heard.push_back(r); }
    std::vector<Trouble> kinds() const {
        std::vector<Trouble> all;
        for (const Report& r : heard) all.push_back(r.trouble);
        return all;
    }
    std::vector<Report> heard;
};

TEST(ReportTest, LinesReachStandardErrorAndTheObserversAlike) {
    LineObservers told;
    Recorder recorder;
    told.attach(recorder);
    CaptureStderr();
    const term::Instant before = term::now();
    told.report(Trouble::NOTE, 2, "value %d of %s", 7, "seven");
    told.beginExchange();
    errno = ENOENT;
    told.reportSystemError(Trouble::NOTE, "open()", EIO);
    EXPECT_EQ(errno, ENOENT);
    told.reportSystemError(Trouble::NOTE, "", ENOENT);
    const std::string path(3000, 'x');
    told.report(Trouble::NOTE, -1, "path %s", path.c_str());
    told.reportStatus(1, 0x120);
    EXPECT_EQ(GetCapturedStderr(), "value 7 of seven\nopen(): Input/output error\n"
                                   "No such file or directory\npath " + path + "\n");
    ASSERT_EQ(recorder.heard.size(), 5u);
    EXPECT_EQ(recorder.heard[0].line, "value 7 of seven");
    EXPECT_EQ(recorder.heard[0].servo, 2);
    EXPECT_EQ(recorder.heard[0].exchange, 0);
    EXPECT_EQ(recorder.heard[1].error, EIO);
    EXPECT_EQ(recorder.heard[1].exchange, 1);
    EXPECT_EQ(recorder.heard[4].line, "");          // a status byte alone, on no line
    EXPECT_EQ(recorder.heard[4].status, 0x20);
    EXPECT_GE(recorder.heard[0].at, before);
    for (size_t i = 1; i < recorder.heard.size(); ++i)
        EXPECT_GE(recorder.heard[i].at, recorder.heard[i - 1].at);

    told.detach(recorder);
    CaptureStderr();
    told.report(Trouble::NOTE, -1, "unheard");
    EXPECT_EQ(GetCapturedStderr(), "unheard\n");
    EXPECT_EQ(recorder.heard.size(), 5u);
}

TEST(ReportTest, ClientFailuresArriveWithTheirKindAtTheChannelsObservers) {
    LineObservers told;
    Recorder recorder;
    told.attach(recorder);
    FakeChannel fake;
    fake.attachObservers(told);
    DxComm dx(&fake);
    CaptureStderr();
    fake.outcome = Exchange::TIMED_OUT;
    dx.dxl_ping(1, 1);
    fake.outcome = Exchange::REPLY;
    fake.cannedReply = "%01010100&F0";
    dx.dxl_ping(1, 1);
    dx.dxl_write_byte(1, 1, 300, 1);
    GetCapturedStderr();
    EXPECT_EQ(recorder.kinds(), (std::vector<Trouble>{Trouble::GATEWAY_TIMEOUT, Trouble::BAD_REPLY,
                                                      Trouble::BAD_REPLY, Trouble::REFUSED}));
    EXPECT_EQ(recorder.heard[0].line, "DxComm Error: Timeout on GATEWAY communication line!");
}

TEST(ReportTest, EveryStatusByteReachesTheObserversWithItsServo) {
    LineObservers told;
    Recorder recorder;
    told.attach(recorder);
    FakeChannel fake;
    fake.attachObservers(told);
    DxComm dx(&fake);
    CaptureStderr();
    fake.cannedReply = "%01010124&D9";   // overload and overheating
    dx.dxl_ping(1, 2);
    fake.cannedReply = "%01010100&FD";   // clean: clears what came before
    dx.dxl_write_word(1, 1, 30, 512);
    fake.cannedReply = "%050103803412&31";   // servo did not answer
    dx.dxl_read_word(1, 2, 36);
    fake.cannedReply = "%020100&FD";     // no status byte in a sync write's reply
    const int ids[] = {1, 2}, values[] = {0, 0};
    dx.dxl_syncWrite_word(1, 2, 30, ids, values);
    GetCapturedStderr();
    std::vector<std::pair<int, int>> statuses;
    for (const Report& h : recorder.heard)
        if (h.trouble == Trouble::SERVO_STATUS && h.line.empty())
            statuses.push_back({h.servo, h.status});
    EXPECT_EQ(statuses, (std::vector<std::pair<int, int>>{{2, 0x24}, {1, 0x00}, {2, 0x80}}));
}

// A channel's word that its line cannot be used: one line, with the errno
// behind it for the window's hint; the caller goes on.
TEST(ReportTest, AnUnusableLineArrivesWithItsErrorAndNothingEnds) {
    LineObservers told;
    Recorder recorder;
    told.attach(recorder);
    CaptureStderr();
    errno = ENOENT;
    told.reportLineUnusable("Comm channel: Input/output error", EIO);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(GetCapturedStderr(), "Comm channel: Input/output error\n");
    ASSERT_EQ(recorder.heard.size(), 1u);
    EXPECT_EQ(recorder.heard[0].trouble, Trouble::LINE_UNUSABLE);
    EXPECT_EQ(recorder.heard[0].error, EIO);
}

}  // namespace
