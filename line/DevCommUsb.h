// Serial link to the gateway: the channel interface and its terminal implementation.
#ifndef SERVO_LINE_DEVCOMMUSB_H
#define SERVO_LINE_DEVCOMMUSB_H

#include "LateReplyDrop.h"
#include "LineObservers.h"
#include "LockWait.h"
#include "Lost.h"
#include "ReceiveBuffer.h"
#include "Terminal.h"

#include <termios.h>

#include <string>

// Why a channel's line cannot be used: the line it was reported in, and the
// errno behind it (0 for end of input: the other end went away).
struct LineLoss {
    std::string line;
    int error;
};

// How far opening a channel has got (DevComm::openStep).
enum class Opening {
    OPEN,     // the channel holds the line
    WAITING,  // another program holds it, and the wait for it is not over
    BUSY,     // another program kept it: the channel holds nothing
    GONE,     // the line cannot be used (lineLoss says why)
};

// A request/reply channel to the gateway. DxComm uses nothing of it but
// the exchange, and the observers it reports to.
class DevComm {
public:
    virtual ~DevComm() {}
    virtual int openChannel() = 0;
    // One step of opening, for a caller that may not wait (the panel's main
    // loop): called again after a while for as long as it says WAITING.
    // Unless a channel can do better, it opens in one step.
    virtual Opening openStep() {
        openChannel();
        return isOpen() ? Opening::OPEN : lineGone() ? Opening::GONE : Opening::BUSY;
    }
    virtual void closeChannel() = 0;
    // For a caller that may not wait: one look, without waiting, at what
    // the reply of an earlier exchange that gave up still brings, which is
    // dropped. Zero once nothing more need be listened for; else how long
    // until the next look is due. An exchange or closeChannel that comes
    // first listens the rest out itself, waiting.
    virtual term::Duration listenOut() { return term::Duration::zero(); }
    // Writes the NUL-terminated request, then collects one reply frame of at
    // most replyLimit characters into reply (which holds replyLimit + 1).
    virtual Exchange exchange(const char* request, char* reply, int replyLimit) = 0;
    // Whether the channel holds the line.
    virtual bool isOpen() const = 0;
    // Why the line cannot be used, once the channel found it so (it then
    // sends nothing more); nullptr while it can.
    virtual const LineLoss* lineLoss() const = 0;
    bool lineGone() const { return lineLoss() != nullptr; }
    // The same, true for a reply.
    bool txRx(const char* request, char* reply, int replyLimit) {
        return exchange(request, reply, replyLimit) == Exchange::REPLY;
    }

    // The observers the channel and its users report to: the list its
    // owner attached, which must outlive it, or else its own, which has
    // none and writes standard error alone.
    LineObservers& observers() { return attached_ ? *attached_ : own_; }
    void attachObservers(LineObservers& list) { attached_ = &list; }
    // Back to its own list, for an owner whose list goes before the channel.
    void detachObservers() { attached_ = nullptr; }

private:
    LineObservers* attached_ = nullptr;
    LineObservers own_;
};

// The gateway's terminal line: opened, locked against other programs,
// flushed and set to 115200 8N1 raw mode with RTS raised by the constructor;
// the settings found at opening are written back and the descriptor closed
// (which gives the lock back) by closeChannel, and so by the destructor. An
// existing object is an open, configured line, unless another program held
// the line for too long, or the line could not be used (isOpen() is then
// false, and lineLoss() says why). Where the driver offers it, the line
// also runs in low-latency mode while open.
//
// A line found unusable (it does not open, is no terminal, ends its input
// or fails a read or a write) is reported once, in one line to its
// observers; the channel then sends nothing more, every exchange says
// LINE_GONE, and giving it back is quiet. Nothing here ends the process.
//
// Its observers hear every exchange as it returns (NOT_OPEN and LINE_GONE
// ones too), every late reply it drops, and every report it makes.
class DevCommUsb : public DevComm {
public:
    DevCommUsb();
    explicit DevCommUsb(const char* devicePath);
    // A channel that its owner opens later (openChannel).
    struct Unopened {};
    static constexpr Unopened unopened{};
    DevCommUsb(const char* devicePath, Unopened);
    ~DevCommUsb() override;

    void resetAttributes();
    // 0; -1 when another program kept the line or it could not be used (the
    // channel stays closed). Another program's lock is waited for up to 2 s.
    int openChannel() override;
    // The same without waiting: each step tries the lock once, and the 2 s
    // count from the first.
    Opening openStep() override;
    int setNewSettings(int baudRate, int dataBits, int parity, int stopBits,
                       bool xonXoff, bool rtsCts);
    void closeChannel() override;
    term::Duration listenOut() override;
    Exchange exchange(const char* request, char* reply, int replyLimit) override;
    // False when the line could not be taken (another program holds it):
    // the channel is then closed and sends nothing.
    bool isOpen() const override { return ttyFd != -1 && !lock_.waiting(); }
    const LineLoss* lineLoss() const override { return gone_ ? &loss_ : nullptr; }

    int ttyFd;                      // the descriptor line_ holds; -1 while closed
    struct termios savedSettings;   // as found right after opening
    const char* devicePath;         // not owned, not copied
    int baudRate;
    int dataBits;
    int stopBits;

private:
    bool openDevice();
    bool configure();
    Exchange exchangeOn(const char* request, char* reply, int replyLimit, ExchangeRecord& record);
    void dropLateReply();
    void dropped(Lost& lost);
    Exchange lose(const std::string& line, int error);
    Exchange lose(const Lost& lost) { return lose(lost.line, lost.error); }
    void giveBackQuietly();

    term::Terminal line_;
    LockWait lock_;                 // waiting: the device is open, its lock not yet taken
    ReceiveBuffer received_;
    LateReplyDrop lateReply_;
    bool gone_;                     // the line is unusable: nothing more goes out
    LineLoss loss_;

    DevCommUsb(const DevCommUsb&) = delete;
    DevCommUsb& operator=(const DevCommUsb&) = delete;
};

// Set by the SIGALRM handler when the reply timer of an exchange expires.
extern volatile bool alarmOn;

#endif
