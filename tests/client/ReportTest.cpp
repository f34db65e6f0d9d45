// The reporting path: every line on standard error word for word, and the
// same report, with what it is about, at the listener.
#include <gtest/gtest.h>

#include <errno.h>

#include <string>
#include <vector>

#include "DxComm.h"
#include "FakeChannel.h"
#include "Report.h"

namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// One report kept by value. The line becomes a string of its own, so a test can still look at it
// after onReport() has returned.
struct Heard {
    Trouble trouble;
    std::string line;
    int servo;
    int status;
    int error;
};

// Listens from construction to destruction and then puts the former listener back, so one test's
// recorder does not stay installed for the next. Declare it before the calls whose reports are to
// be kept.
class Recorder : public ReportListener {
public:
    Recorder() { previous_ = setReportListener(this); }
    ~Recorder() override { setReportListener(previous_); }
    void onReport(const Report& r) override {
        // The braces fill Heard in the order of its fields, so a field moved there must be moved
        // here too.
        heard.push_back({r.trouble, r.line, r.servo, r.status, r.error});
    }
    std::vector<Heard> heard;

private:
    ReportListener* previous_;
};

TEST(ReportTest, LinesReachStandardErrorAndTheListenerAlike) {
    Recorder recorder;
    CaptureStderr();
    report(Trouble::NOTE, 2, "value %d of %s", 7, "seven");
    errno = ENOENT;
    reportSystemError(Trouble::NOTE, "open()");
    EXPECT_EQ(errno, ENOENT);
    // An empty name drops the "name: " prefix. The text is still that of ENOENT, since the call
    // before left errno as it was.
    reportSystemError(Trouble::NOTE, "");
    EXPECT_EQ(GetCapturedStderr(),
              "value 7 of seven\nopen(): No such file or directory\nNo such file or directory\n");
    ASSERT_EQ(recorder.heard.size(), 3u);
    EXPECT_EQ(recorder.heard[0].line, "value 7 of seven");
    EXPECT_EQ(recorder.heard[0].servo, 2);
    EXPECT_EQ(recorder.heard[1].error, ENOENT);
}

TEST(ReportTest, LongLinesAreNotCut) {
    Recorder recorder;
    // Long enough that a line formatted in a buffer of ordinary size would come out cut.
    const std::string path(3000, 'x');
    CaptureStderr();
    report(Trouble::NOTE, -1, "path %s", path.c_str());
    EXPECT_EQ(GetCapturedStderr(), "path " + path + "\n");
}

TEST(ReportTest, ClientFailuresArriveWithTheirKind) {
    Recorder recorder;
    FakeChannel fake;
    DxComm dx(&fake);
    CaptureStderr();
    fake.outcome = Exchange::TIMED_OUT;
    dx.dxl_ping(1, 1);
    fake.outcome = Exchange::REPLY;
    // The digits after & are 0x100 minus the sum of the bytes: 01+01+01+00 is 3, so FD would match
    // and F0 does not.
    fake.cannedReply = "%01010100&F0";
    dx.dxl_ping(1, 1);
    dx.dxl_write_byte(1, 1, 300, 1);
    GetCapturedStderr();
    std::vector<Trouble> kinds;
    // Three calls give four reports: one for the timeout, two for the bad checksum, and one for
    // address 300, which is no byte.
    for (const Heard& h : recorder.heard) kinds.push_back(h.trouble);
    EXPECT_EQ(kinds, (std::vector<Trouble>{Trouble::GATEWAY_TIMEOUT, Trouble::BAD_REPLY,
                                           Trouble::BAD_REPLY, Trouble::REFUSED}));
    EXPECT_EQ(recorder.heard[0].line, "DxComm Error: Timeout on GATEWAY communication line!");
}

TEST(ReportTest, EveryStatusByteReachesTheListenerWithItsServo) {
    Recorder recorder;
    FakeChannel fake;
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
    // Reports of a status that carry a text are passed over; those with an empty line hold the
    // bare status byte. The clean 0x00 must be among them, or a listener could not tell that an
    // earlier error is gone.
    for (const Heard& h : recorder.heard)
        if (h.trouble == Trouble::SERVO_STATUS && h.line.empty())
            statuses.push_back({h.servo, h.status});
    EXPECT_EQ(statuses, (std::vector<std::pair<int, int>>{{2, 0x24}, {1, 0x00}, {2, 0x80}}));
}

// The channel's word that its line cannot be used: one line, with the errno
// behind it for the window's hint; the caller goes on.
TEST(ReportTest, AnUnusableLineArrivesWithItsErrorAndNothingEnds) {
    Recorder recorder;
    CaptureStderr();
    // Differs from the EIO passed below, so the test can tell the error that was handed in from
    // the errno that must be left alone.
    errno = ENOENT;
    reportLineUnusable("Comm channel: Input/output error", EIO);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(GetCapturedStderr(), "Comm channel: Input/output error\n");
    ASSERT_EQ(recorder.heard.size(), 1u);
    EXPECT_EQ(recorder.heard[0].trouble, Trouble::LINE_UNUSABLE);
    EXPECT_EQ(recorder.heard[0].error, EIO);
}

}  // namespace
