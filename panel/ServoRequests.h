// What a step of an action sends to the servos, one exchange a call, and
// whoever follows an action's requests. No GTK, so hold-to-turn and the
// actions' order of requests are tested on a fake channel.
#ifndef SERVO_PANEL_SERVOREQUESTS_H
#define SERVO_PANEL_SERVOREQUESTS_H

#include <string>
#include <vector>

#include "DxComm.h"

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
    // Around each step of the action's job: the layers' reports reach the
    // log only then, so other jobs' steps may come in between.
    virtual void stepStarts() {}
    virtual void stepEnds() {}
    // The action's job has ended: what it does about it comes next.
    virtual void jobEnds() {}
};

// One exchange a call, through a job's client, each request told to the log
// before it goes out. A call made once the line is lost sends nothing.
class ServoRequests {
public:
    ServoRequests(DxComm& dx, RequestLog& log) : dx_(dx), log_(log) {}

    // True once the line is lost: what is read from then on is no reading.
    bool lineGone() const { return dx_.lastExchange == Exchange::LINE_GONE; }
    // What became of the last exchange, and the status byte of the last
    // reply decoded (the gateway's bit 7 with the servo's flags).
    Exchange lastExchange() const { return dx_.lastExchange; }
    int lastStatus() const { return dx_.rxData[0]; }

    // The ping an action starts with: its result counts for nothing.
    void ping(int id);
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

    RequestLog& log() { return log_; }

private:
    DxComm& dx_;
    RequestLog& log_;
};

#endif
