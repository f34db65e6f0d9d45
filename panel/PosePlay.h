// A play of poses: a job on the line that moves the servos from pose to
// pose. It reads what each servo has first (where it stands, its own
// moving speed, its angle limits and its torque), then for each pose sends
// one SYNC_WRITE of the speeds that bring every servo there together and
// one of the goals, and reads the present positions, a round at a time,
// until every servo is within arrivedWithin steps of its goal or the
// pose's time and a margin have passed. At the end each servo gets its own
// moving speed back. A servo that stops answering or raises an alarm stops
// the play at once: every goal where its servo was read last, then the
// servos' own speeds. No GTK.
//
// The start's reads are one unit of the job, each pose's two frames one,
// and each round of reads one: an action or the live view comes in between
// two of them, never inside. A stop from outside (the window's Stop, its
// closing, the panel's) cancels the job and runs stop() on an action that
// goes ahead of whatever waits.
#ifndef SERVO_PANEL_POSEPLAY_H
#define SERVO_PANEL_POSEPLAY_H

#include <glib.h>

#include <cstddef>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "ActionJob.h"
#include "LineJob.h"
#include "PoseMove.h"
#include "Poses.h"

class PosePlay : private LineJob::Work {
public:
    // GLib's monotonic microseconds, or a test's.
    using Clock = std::function<gint64()>;

    // A servo has arrived within this many steps of its goal.
    static constexpr int arrivedWithin = 3;
    // Beyond a pose's time, how long the play waits for a servo to arrive
    // before it goes on without it: the speeds are a servo's without load,
    // and a loaded one is slower.
    static constexpr int marginMs = 500;

    enum class End {
        DONE,          // every pose played, the speeds given back
        CANCELLED,     // stopped from outside: stop() brings the servos to rest
        LINE_BUSY,     // another program kept the line: nothing was sent
        LINE_LOST,     // the line went: the panel closes
        // Before anything moved: nothing was sent but reads.
        NOT_READ,      // the servo did not answer a read of the start
        WHEEL_MODE,    // both its angle limits 0: a speed would turn it
        OUTSIDE_LIMITS,  // a pose puts it outside its angle limits
        LIMP,          // its torque is off, and turning it on was not asked
        // During the play: the servos were stopped.
        STOPPED_ANSWERING,  // the servo's read got no usable reply
        ALARM,         // the servo's status raised alarm flags
    };

    struct Ending {
        End end = End::DONE;
        int servo = 0;          // the servo it is about
        int flags = 0;          // ALARM: the flags raised
        bool gatewaySilent = false;  // NOT_READ, STOPPED_ANSWERING: no reply at all
        size_t pose = 0;        // the pose under way, or (OUTSIDE_LIMITS) refused
        int position = 0;       // OUTSIDE_LIMITS: the position, and the limits
        AngleLimits limits;
        std::vector<size_t> late;  // poses some servo did not reach in time
        size_t played = 0;      // poses played (a loop counts each again)
        bool moved = false;     // the servos were sent a pose
    };

    class Listener {
    public:
        virtual ~Listener() {}
        // Pose (of the play's list) is under way.
        virtual void posePlaying(size_t pose) = 0;
        // Servos whose torque was off are held where they stand, torque on.
        virtual void torqueOn(const std::vector<int>& servos) = 0;
        virtual void playEnded(const Ending& ending) = 0;
    };

    PosePlay(PanelLine& line, Listener& listener, Clock clock = nullptr);

    // Plays poses on servos (ids, in the poses' order of positions), again
    // from the first while loop is set. A servo of mayTurnOn whose torque
    // is off is held where it stands before the first pose; any other that
    // is limp ends the play before anything moves. false, and nothing
    // done, while a play runs or its servos may still be moving (a stop
    // still to come works on what a new play would replace).
    bool start(std::vector<int> servos, std::vector<Pose> poses, bool loop,
               std::vector<int> mayTurnOn);
    // From the next end of the list on.
    void setLoop(bool loop) { loop_ = loop; }
    bool running() const { return job_.running(); }
    // Ends the job at once; the listener hears CANCELLED.
    void cancel() { job_.cancel(); }

    // Whether a pose went out whose speeds were not given back since: the
    // servos may be on their way.
    bool moving() const { return moving_; }
    // Plans the stop on job when the servos may be moving: one SYNC_WRITE
    // of every goal where its servo was read last, then one of their own
    // speeds. A stop that lost the line on its way is not tried again;
    // one that could not take the line is.
    void stop(ActionJob& job);

private:
    struct Op {
        enum Kind { READ, HOLD, SPEEDS, GOALS, ROUND, RESTORE, STOP } kind;
        size_t servo = 0;  // READ, ROUND
        int address = 0;   // READ
        bool unitEnd = false;
    };

    // The play's requests are judged from their replies, not from words.
    class Quiet : public RequestLog {
    public:
        void request(int) override {}
        bool lastRequestFailed() const override { return false; }
        bool lastRequestAnswered() const override { return true; }
        void succeeded(const std::string&) override {}
    };

    int exchanges() const override { return planned_; }
    void exchange(int index, DxComm& dx) override;
    bool unitEnds(int) const override { return unitEnded_; }
    void ended(LineJob::Outcome outcome) override;
    std::string label() const override { return "Play"; }
    std::string doing() const override { return "Playing the poses"; }

    void push(Op op);
    void planStart();
    void planPose(size_t pose);
    void planRound();
    // Each about servo id, 0 for none in particular.
    void planStop(End end, int id, int flags, bool silent);
    void finish(End end, int id);
    void read(const Op& op, ServoRequests& r);
    void started();
    void roundRead(const Op& op, ServoRequests& r);
    void poseOver(bool arrived);
    bool arrived() const;

    PanelLine& line_;
    Listener& listener_;
    Clock clock_;
    LineJob job_;
    Quiet quiet_;
    std::deque<Op> ops_;
    int planned_ = 0;
    bool unitEnded_ = false;

    std::vector<int> servos_;
    std::vector<Pose> poses_;
    std::vector<int> mayTurnOn_;
    bool loop_ = false;
    // What the start read, a servo each.
    std::vector<int> positions_;  // kept as the rounds read them
    std::vector<int> ownSpeeds_;
    std::vector<AngleLimits> limits_;
    std::vector<int> torque_;
    size_t pose_ = 0;
    PoseMove move_;
    gint64 deadline_ = 0;
    Ending ending_;
    bool moving_ = false;
    bool cutShort_ = false;  // a stop began and lost the line
};

#endif
