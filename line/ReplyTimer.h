// The exchange's reply time and its timer, with the timer's signal handler
// alarmCk and its flag alarmOn.
#ifndef SERVO_LINE_REPLYTIMER_H
#define SERVO_LINE_REPLYTIMER_H

#include "LineObservers.h"
#include "Terminal.h"

namespace line {

// An exchange's reply must have come this long after its request starts out.
constexpr term::Duration replyTime = std::chrono::milliseconds(100);

// The process's reply timer for one exchange: armed by arm, and stopped when
// this goes, however the exchange returns, so no expiry outlives it.
class ReplyTimer {
public:
    ReplyTimer() = default;
    ~ReplyTimer();
    // Installs the handler and starts the 100 ms; false, said, when either
    // fails.
    bool arm(LineObservers& told);

private:
    ReplyTimer(const ReplyTimer&) = delete;
    ReplyTimer& operator=(const ReplyTimer&) = delete;
};

}  // namespace line

#endif
