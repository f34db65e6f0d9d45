/*
 * Plays poses from a queue of small operations that grows as the play goes on. start queues the
 * reads; exchange takes one operation off the front at a time, and its outcome decides what is
 * queued next: a pose's frames, a round of reads, the next pose or a stop. planned_ is the number
 * of exchanges reported to the job, so it has to change together with the queue. moving_ is set
 * with a pose's first frame and cleared once the servos' own speeds are back; start and stop both
 * go by it.
 */
#include "PosePlay.h"

#include <algorithm>
#include <cstdlib>

#include "ControlTable.h"
#include "StatusFlags.h"

namespace {

// The alarms that stop a play: a servo that strains, overheats or was given
// a goal it refused cannot be trusted with the next one.
const int playAlarms = OVERLOAD_ERROR | OVERHEATING_ERROR | ANGLE_LIMIT_ERROR;

// What the start reads of each servo, in order.
const int startAddresses[] = {ax::PRESENT_POSITION, ax::MOVING_SPEED, ax::CW_ANGLE_LIMIT,
                              ax::CCW_ANGLE_LIMIT, ax::TORQUE_ENABLE};

}  // namespace

PosePlay::PosePlay(PanelLine& line, Listener& listener, Clock clock)
    : line_(line),
      listener_(listener),
      clock_(clock ? std::move(clock) : [] { return g_get_monotonic_time(); }),
      job_(line, *this) {}

bool PosePlay::start(std::vector<int> servos, std::vector<Pose> poses, bool loop,
                     std::vector<int> mayTurnOn) {
    if (job_.running() || moving_)
        return false;
    servos_ = std::move(servos);
    poses_ = std::move(poses);
    loop_ = loop;
    mayTurnOn_ = std::move(mayTurnOn);
    const size_t count = servos_.size();
    positions_.assign(count, -1);
    ownSpeeds_.assign(count, -1);
    limits_.assign(count, AngleLimits{});
    torque_.assign(count, -1);
    ops_.clear();
    planned_ = 0;
    pose_ = 0;
    ending_ = Ending{};
    cutShort_ = false;
    // With no poses nothing may be queued: the first SPEEDS would index an empty list.
    if (!poses_.empty())
        planStart();
    job_.start();
    return true;
}

// Operations are queued only through here, which keeps planned_ in step with ops_.
void PosePlay::push(Op op) {
    ops_.push_back(op);
    ++planned_;
}

void PosePlay::planStart() {
    for (size_t i = 0; i < servos_.size(); ++i)
        for (int address : startAddresses)
            push({Op::READ, i, address, false});
    // The mark on the last read does two things: it ends the unit, and it tells read() that
    // everything is in and started() can judge it. Two servos give ten reads, and the tenth is
    // marked.
    if (!ops_.empty())
        ops_.back().unitEnd = true;
}

void PosePlay::planPose(size_t pose) {
    pose_ = pose;
    // Speeds go before goals, because a servo sets off as soon as it has its goal. Only GOALS ends
    // the unit, so nothing comes in between the two.
    push({Op::SPEEDS});
    push({Op::GOALS, 0, 0, true});
}

void PosePlay::planRound() {
    for (size_t i = 0; i < servos_.size(); ++i)
        push({Op::ROUND, i, 0, i + 1 == servos_.size()});
}

// Nothing more of the play: what was planned goes.
void PosePlay::finish(End end, int id) {
    // Takes off only what is still queued. If the third of ten reads fails, seven are left, and
    // planned_ drops to three: the exchanges already begun.
    planned_ -= static_cast<int>(ops_.size());
    ops_.clear();
    ending_.end = end;
    ending_.servo = id;
}

// The stop goes out at once, in the unit under way.
void PosePlay::planStop(End end, int id, int flags, bool silent) {
    finish(end, id);
    ending_.flags = flags;
    ending_.gatewaySilent = silent;
    ending_.pose = pose_;
    // The operation that failed may have been the last of its unit, as GOALS is. Clearing the mark
    // keeps the unit open for the stop.
    unitEnded_ = false;
    push({Op::STOP});
    push({Op::RESTORE, 0, 0, true});
}

void PosePlay::exchange(int, DxComm& dx) {
    // Copied and taken off before it is handled, since the handlers may empty the queue or add to
    // it. SPEEDS and GOALS leave the switch by break, for the check of the gateway's answer below
    // it; the other kinds return.
    const Op op = ops_.front();
    ops_.pop_front();
    unitEnded_ = op.unitEnd;
    ServoRequests r(dx, quiet_);
    switch (op.kind) {
    case Op::READ:
        read(op, r);
        return;
    case Op::HOLD: {
        std::vector<int> ids, goals;
        for (size_t i = 0; i < servos_.size(); ++i)
            if (torque_[i] == 0) {
                ids.push_back(servos_[i]);
                goals.push_back(positions_[i]);
            }
        // A goal turns a servo's torque on: where it stands, it stays.
        r.syncWrite(ax::GOAL_POSITION, ids, goals);
        if (!r.lineGone())
            listener_.torqueOn(ids);
        return;
    }
    case Op::SPEEDS:
        // positions_ holds the latest round's readings, so a servo that fell short of its last
        // goal gets a speed for the way it really has to go.
        move_ = poseMove(positions_, poses_[pose_].positions, poses_[pose_].durationMs);
        // Set before the frame is sent: even one that seems to fail may have reached the servos,
        // and then a stop is needed.
        moving_ = ending_.moved = true;
        listener_.posePlaying(pose_);
        r.syncWrite(ax::MOVING_SPEED, servos_, move_.speeds);
        break;
    case Op::GOALS:
        r.syncWrite(ax::GOAL_POSITION, servos_, poses_[pose_].positions);
        // The clock counts microseconds, the move milliseconds: a move of 1000 ms with the margin
        // of 500 gives a deadline 1,500,000 ahead.
        deadline_ = clock_() + gint64{move_.durationMs + marginMs} * 1000;
        ++ending_.played;
        planRound();
        break;
    case Op::ROUND:
        roundRead(op, r);
        return;
    case Op::STOP:
        // Set until the speeds are back: a line lost before that is not
        // tried again.
        cutShort_ = true;
        r.syncWrite(ax::GOAL_POSITION, servos_, positions_);
        return;
    case Op::RESTORE:
        r.syncWrite(ax::MOVING_SPEED, servos_, ownSpeeds_);
        // If the line is lost here both flags stay set: moving() still says so, but stop() plans
        // nothing more.
        if (!r.lineGone())
            moving_ = cutShort_ = false;
        return;
    }
    // A frame the gateway did not answer may not have gone out whole.
    if (!r.lineGone() && r.lastExchange() != Exchange::REPLY)
        planStop(End::STOPPED_ANSWERING, 0, 0, true);
}

// Nothing has moved yet, so a failure here just ends the play with finish(); roundRead, with
// servos under way, has to plan a stop.
void PosePlay::read(const Op& op, ServoRequests& r) {
    const int value = r.read(servos_[op.servo], op.address);
    if (r.lineGone())
        return;
    const bool reply = r.lastExchange() == Exchange::REPLY;
    if (value < 0) {
        finish(End::NOT_READ, servos_[op.servo]);
        ending_.gatewaySilent = !reply || !(r.lastStatus() & DEVICE_TIMEOUT_BIT);
        return;
    }
    if (r.lastStatus() & playAlarms) {
        finish(End::ALARM, servos_[op.servo]);
        ending_.flags = r.lastStatus() & playAlarms;
        return;
    }
    switch (op.address) {
    case ax::PRESENT_POSITION: positions_[op.servo] = value; break;
    case ax::MOVING_SPEED: ownSpeeds_[op.servo] = value; break;
    case ax::CW_ANGLE_LIMIT: limits_[op.servo].cw = value; break;
    case ax::CCW_ANGLE_LIMIT: limits_[op.servo].ccw = value; break;
    default: torque_[op.servo] = value; break;
    }
    if (op.unitEnd)
        started();
}

// All read: the play goes on only where every pose can be played as asked.
void PosePlay::started() {
    bool hold = false;
    for (size_t i = 0; i < servos_.size(); ++i) {
        // Tested before the positions: with both limits 0, any pose above 0 would be reported as
        // outside the limits instead.
        if (limits_[i].wheel()) {
            finish(End::WHEEL_MODE, servos_[i]);
            return;
        }
        for (size_t p = 0; p < poses_.size(); ++p) {
            const int position = poses_[p].positions[i];
            if (position < limits_[i].cw || position > limits_[i].ccw) {
                finish(End::OUTSIDE_LIMITS, servos_[i]);
                ending_.pose = p;
                ending_.position = position;
                ending_.limits = limits_[i];
                return;
            }
        }
        if (torque_[i] != 0)
            continue;
        if (std::find(mayTurnOn_.begin(), mayTurnOn_.end(), servos_[i]) == mayTurnOn_.end()) {
            finish(End::LIMP, servos_[i]);
            return;
        }
        hold = true;
    }
    // HOLD does not end a unit, so it goes out together with the first pose's two frames.
    if (hold)
        push({Op::HOLD});
    planPose(0);
}

void PosePlay::roundRead(const Op& op, ServoRequests& r) {
    const int value = r.read(servos_[op.servo], ax::PRESENT_POSITION);
    if (r.lineGone())
        return;
    const bool reply = r.lastExchange() == Exchange::REPLY;
    if (value < 0) {
        planStop(End::STOPPED_ANSWERING, servos_[op.servo], 0,
                 !reply || !(r.lastStatus() & DEVICE_TIMEOUT_BIT));
        return;
    }
    if (r.lastStatus() & playAlarms) {
        planStop(End::ALARM, servos_[op.servo], r.lastStatus() & playAlarms, false);
        return;
    }
    positions_[op.servo] = value;
    // Arrival is judged after the last read of the round, when every position is fresh.
    if (!op.unitEnd)
        return;
    // Arrival is tested before the time, so a pose reached by the round that passes the deadline
    // is not late.
    if (arrived())
        poseOver(true);
    else if (clock_() >= deadline_)
        poseOver(false);
    else
        planRound();
}

bool PosePlay::arrived() const {
    const std::vector<int>& goals = poses_[pose_].positions;
    // With a goal of 512, any reading from 509 to 515 counts as there.
    for (size_t i = 0; i < servos_.size(); ++i)
        if (std::abs(positions_[i] - goals[i]) > arrivedWithin)
            return false;
    return true;
}

void PosePlay::poseOver(bool arrived) {
    // A looping play comes by the same pose again; the search keeps it in late only once.
    if (!arrived && std::find(ending_.late.begin(), ending_.late.end(), pose_) == ending_.late.end())
        ending_.late.push_back(pose_);
    if (pose_ + 1 < poses_.size())
        planPose(pose_ + 1);
    else if (loop_)
        planPose(0);
    else
        push({Op::RESTORE, 0, 0, true});
}

void PosePlay::ended(LineJob::Outcome outcome) {
    switch (outcome) {
    case LineJob::Outcome::DONE:
        // The job also ends as DONE after a refused start or an alarm's stop. ending_ then already
        // has its reason and its pose, which must not be overwritten.
        if (ending_.end == End::DONE)
            ending_.pose = pose_;
        break;
    case LineJob::Outcome::CANCELLED:
        ending_.end = End::CANCELLED;
        ending_.pose = pose_;
        break;
    case LineJob::Outcome::LINE_BUSY:
        ending_.end = End::LINE_BUSY;
        break;
    case LineJob::Outcome::LINE_LOST:
        ending_.end = End::LINE_LOST;
        break;
    }
    listener_.playEnded(ending_);
}

// The steps added to job use this object when they run, so it has to live until then. Its servos
// and speeds stay as they are meanwhile, since start refuses while moving_ is set.
void PosePlay::stop(ActionJob& job) {
    if (!moving_ || cutShort_)
        return;
    // Read when the stop's turn comes: the rounds may have read them since.
    job.add([this](ServoRequests& r) {
        // Set when the step runs, not when it is planned: a stop that never got its turn can be
        // planned again.
        cutShort_ = true;
        r.syncWrite(ax::GOAL_POSITION, servos_, positions_);
    });
    job.add([this](ServoRequests& r) {
        r.syncWrite(ax::MOVING_SPEED, servos_, ownSpeeds_);
        if (!r.lineGone())
            moving_ = cutShort_ = false;
    });
}
