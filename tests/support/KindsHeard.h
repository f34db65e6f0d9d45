// Every report's kind, as the window's listener would hear it, for as long
// as it lives.
#ifndef SERVO_PANEL_TESTS_KINDSHEARD_H
#define SERVO_PANEL_TESTS_KINDSHEARD_H

#include <vector>

#include "Report.h"

class KindsHeard : public ReportListener {
public:
    KindsHeard() : previous_(setReportListener(this)) {}
    ~KindsHeard() override { setReportListener(previous_); }
    void onReport(const Report& report) override { kinds.push_back(report.trouble); }
    std::vector<Trouble> kinds;

private:
    ReportListener* previous_;
};

#endif
