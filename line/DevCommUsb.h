// Serial link to the gateway: the channel interface and its terminal implementation.
#ifndef SERVO_LINE_DEVCOMMUSB_H
#define SERVO_LINE_DEVCOMMUSB_H

#include <termios.h>
#include <time.h>

// What became of one exchange on a channel.
enum class Exchange {
    REPLY,      // a reply frame is in the caller's buffer
    TIMED_OUT,  // no reply by the deadline: none came, or the request did not go out
    REJECTED,   // a frame came that answers no request: too long, broken, or more queued behind it
    NOT_OPEN,   // the channel holds no line (another program kept it): nothing was sent
    LINE_GONE,  // the line is unusable, and the channel sends nothing more
};

// A request/reply channel to the gateway. DxComm uses nothing of it but
// the exchange.
class DevComm {
public:
    virtual ~DevComm() {}
    virtual int openChannel() = 0;
    virtual void closeChannel() = 0;
    // Writes the NUL-terminated request, then collects one reply frame of at
    // most replyLimit characters into reply (which holds replyLimit + 1).
    virtual Exchange exchange(const char* request, char* reply, int replyLimit) = 0;
    // Whether the channel holds the line.
    virtual bool isOpen() const = 0;
    // The same, true for a reply.
    bool txRx(const char* request, char* reply, int replyLimit) {
        return exchange(request, reply, replyLimit) == Exchange::REPLY;
    }
};

// The gateway's terminal line: opened, locked against other programs,
// flushed and set to 115200 8N1 raw mode with RTS raised by the constructor;
// the settings found at opening are written back and the descriptor closed
// (which gives the lock back) by closeChannel, and so by the destructor. An
// existing object is an open, configured line, unless another program held
// the line for too long (isOpen() is then false). Where the driver offers
// it, the line also runs in low-latency mode while open.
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
    // 0; -1 when another program kept the line (the channel stays closed).
    int openChannel() override;
    int setNewSettings(int baudRate, int dataBits, int parity, int stopBits,
                       bool xonXoff, bool rtsCts);
    void closeChannel() override;
    Exchange exchange(const char* request, char* reply, int replyLimit) override;
    // False when the line could not be taken (another program holds it):
    // the channel is then closed and sends nothing.
    bool isOpen() const override { return ttyFd != -1; }

    int ttyFd;                      // -1 while closed
    struct termios savedSettings;   // as found right after opening
    const char* devicePath;         // not owned, not copied
    int baudRate;
    int dataBits;
    int stopBits;
    int savedSerialFlags;           // driver flags found before low-latency mode
    bool serialFlagsChanged;        // true while savedSerialFlags must go back

    // Characters read from the line that no exchange has used yet; a new
    // channel starts empty.
    struct ReceiveBuffer {
        char chars[256];
        int next;
        int end;
    };

private:
    bool lockLine();
    void requestLowLatency();
    void restoreSerialFlags();
    void dropLateReply();
    Exchange gaveUp(Exchange outcome);

    ReceiveBuffer received_;
    bool replyMayFollow_;           // an exchange gave up after its request went out
    struct timespec gaveUpAt_;      // when it did, on CLOCK_MONOTONIC

    DevCommUsb(const DevCommUsb&) = delete;
    DevCommUsb& operator=(const DevCommUsb&) = delete;
};

// Set by the SIGALRM handler when the reply timer of an exchange expires.
extern volatile bool alarmOn;

#endif
