// One panel action on the line, and whoever follows its requests. No GTK,
// so hold-to-turn and the actions' order of requests are tested on a fake
// channel.
#ifndef SERVO_PANEL_SERVOACTION_H
#define SERVO_PANEL_SERVOACTION_H

#include <memory>
#include <string>
#include <vector>

#include "DxComm.h"
#include "PanelLine.h"

// A register of servo id read with the client, a word or a byte as the
// control table says it is; -1 when the read failed.
int readRegister(DxComm& dx, int id, int address);

// Follows one action: told of every request before it goes out, asked how
// the last one went, given the words for when nothing went wrong. The
// window's feedback is one; tests have their own.
class RequestLog {
public:
    virtual ~RequestLog() {}
    // A request is about to go to servo (0: to several, in one frame).
    virtual void request(int servo) = 0;
    // The same for a ping that asks whether a servo is there: its absence
    // is an answer, not a problem.
    virtual void probe(int servo) { request(servo); }
    // Whether the last request is known to have failed: no usable reply, the
    // servo not answering, or the servo refusing the instruction.
    virtual bool lastRequestFailed() const = 0;
    // Whether the gateway answered the last request at all, if only to say
    // the servo is not there.
    virtual bool lastRequestAnswered() const = 0;
    // What the status line says when nothing went wrong.
    virtual void succeeded(const std::string& words) = 0;
};

// A fresh channel to the gateway and a client bound to it, with the servos
// the action addresses pinged first (their results count for nothing: only
// the values read do). The channel is given back, its settings restored and
// its descriptor closed, when the action goes. When another program holds
// the line, the action sends nothing. When the line is lost, it sends
// nothing more, and tells the panel's line once the channel is given back.
class ServoAction {
public:
    ServoAction(PanelLine& line, RequestLog& log, const std::vector<int>& servos);
    ~ServoAction();

    // False when another program held the line, or it could not be opened:
    // nothing was sent.
    bool holdsLine() const { return channel_->isOpen(); }
    // True once the line is lost: what is read from then on is no reading.
    bool lineGone() const { return channel_->lineGone(); }

    // A register of servo id, a word or a byte as the control table says it
    // is; -1 when the read failed.
    int read(int id, int address);
    // True unless the write is known to have failed.
    bool write(int id, int address, int value);
    // The status byte of the servo that answers at id, or -1 when none does
    // (a ping that may well find none).
    int probe(int id);
    // Brings servo id back to its factory settings.
    void reset(int id);
    // One frame that gives each servo its value.
    void syncWrite(int address, const std::vector<int>& ids, const std::vector<int>& values);

private:
    ServoAction(const ServoAction&) = delete;
    ServoAction& operator=(const ServoAction&) = delete;
    bool usable() const { return holdsLine() && !lineGone(); }

    PanelLine& line_;
    RequestLog& log_;
    std::unique_ptr<DevComm> channel_;
    DxComm dx_;
};

#endif
