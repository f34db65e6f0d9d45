// Every report's kind that a channel's observers hear, for as long as this
// lives: it attaches a list of its own to the channel, and takes it away
// again when it goes.
#ifndef SERVO_PANEL_TESTS_KINDSHEARD_H
#define SERVO_PANEL_TESTS_KINDSHEARD_H

#include <vector>

#include "DevCommUsb.h"

class KindsHeard : public LineObserver {
public:
    explicit KindsHeard(DevComm& channel) : channel_(channel) {
        list_.attach(*this);
        channel.attachObservers(list_);
    }
    ~KindsHeard() override { channel_.detachObservers(); }
    KindsHeard(const KindsHeard&) = delete;
    KindsHeard& operator=(const KindsHeard&) = delete;

    void reported(const Report& report) override { kinds.push_back(report.trouble); }
    std::vector<Trouble> kinds;

private:
    DevComm& channel_;
    LineObservers list_;
};

#endif
