// Terminals for every program of the system: time on the monotonic clock and
// deadlines on it, waits bounded by a deadline, a write of everything by a
// deadline and a read of what is there, raw mode at any rate, and a
// terminal's life from opening to giving it back as it was found. No
// knowledge of frames, servos or GTK.
#ifndef SERVO_TERMINAL_TERMINAL_H
#define SERVO_TERMINAL_TERMINAL_H

#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <time.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace term {

// ---- Time ----

// CLOCK_MONOTONIC, which no change of the wall clock moves.
struct MonotonicClock {
    using rep = std::int64_t;
    using period = std::nano;
    using duration = std::chrono::duration<rep, period>;
    using time_point = std::chrono::time_point<MonotonicClock>;
    static constexpr bool is_steady = true;
    static time_point now() noexcept;
};

using Duration = MonotonicClock::duration;
using Instant = MonotonicClock::time_point;

inline Instant now() noexcept { return MonotonicClock::now(); }

// Spans worked out in seconds (a byte's time on a bus, an option's figure),
// and back for arithmetic and traces.
Duration seconds(double s);
double inSeconds(Duration span);
double inMillis(Duration span);
// For ppoll and nanosleep; a negative span is none.
struct timespec toTimespec(Duration span);

// A moment by which something must be over. The default one never passes.
class Deadline {
public:
    Deadline() : at_(Instant::max()) {}
    static Deadline at(Instant when) { return Deadline(when); }
    static Deadline after(Duration span) { return Deadline(now() + span); }
    static Deadline never() { return Deadline(); }

    Instant when() const { return at_; }
    bool isNever() const { return at_ == Instant::max(); }
    bool passed() const { return !isNever() && now() >= at_; }
    // Zero once passed; Duration::max() for one that never passes.
    Duration left() const;
    // The time left in whole milliseconds, rounded up so that a wait never
    // ends before the deadline: 0 once passed, -1 (poll's "no limit") for
    // one that never passes.
    int pollMillis() const;
    Deadline earlier(const Deadline& other) const { return other.at_ < at_ ? other : *this; }

private:
    explicit Deadline(Instant at) : at_(at) {}
    Instant at_;
};

// ---- Waits ----

// What a wait makes of signals: the mask it waits with (nullptr: the
// thread's own), and whether the one that came asks to stop (nullptr: no
// signal does, each is waited through).
struct Signals {
    const sigset_t* mask = nullptr;
    bool (*stop)() = nullptr;
};

enum class Wait {
    READY,    // a descriptor is ready: see its revents
    EXPIRED,  // the deadline passed first
    STOPPED,  // a signal asked to stop
    FAILED,   // ppoll failed for another reason than a signal (errno says why)
};

// Until one of fds is ready or the deadline passes. A descriptor of -1 is
// not watched; with none at all it waits for the time alone.
Wait waitFor(struct pollfd* fds, nfds_t count, const Deadline& deadline,
             const Signals& signals = {});
Wait waitFor(int fd, short events, const Deadline& deadline, const Signals& signals = {});
// Sleeps until the deadline; false when a signal asked to stop first.
bool pauseUntil(const Deadline& deadline, const Signals& signals = {});

// Non-blocking I/O for as long as it lives, whatever mode the descriptor
// had, which comes back after.
class NonBlocking {
public:
    explicit NonBlocking(int fd);
    ~NonBlocking();
    NonBlocking(const NonBlocking&) = delete;
    NonBlocking& operator=(const NonBlocking&) = delete;

private:
    int fd_;
    int flags_;
};

// ---- Writing and reading ----

struct WriteRules {
    Signals signals;
    // Also gives up once nothing went out for this long.
    Duration stall = Duration::max();
    // What did not go out is discarded (TCOFLUSH), so none of it leaves later.
    bool discardUnsent = false;
};

struct Written {
    enum End {
        ALL,          // everything went out
        EXPIRED,      // the deadline (or the stall limit) passed with some left
        STOPPED,      // a signal asked to stop
        REFUSED,      // write failed (error says why)
        WAIT_FAILED,  // the wait for room failed (error says why)
    };
    End end = ALL;
    size_t sent = 0;  // characters that went out
    int error = 0;
};

// Writes all of data by the deadline, in non-blocking mode whatever the
// descriptor's: an interrupted write is tried again, a full line is waited
// for until the deadline.
Written writeAll(int fd, const void* data, size_t size, const Deadline& by,
                 const WriteRules& rules = {});

struct Got {
    enum End {
        DATA,          // count characters are in the buffer
        NOTHING,       // nothing there (a non-blocking descriptor)
        EXPIRED,       // nothing came by the deadline
        STOPPED,       // a signal asked to stop
        END_OF_INPUT,  // the other end went away
        FAILED,        // read, or the wait before it, failed (error says why; EINTR included)
    };
    End end = NOTHING;
    size_t count = 0;
    int error = 0;
};

// One read of what is there, up to size characters.
Got readNow(int fd, void* buffer, size_t size);
// Waits until something is there or the deadline passes, then reads it.
Got readWithin(int fd, void* buffer, size_t size, const Deadline& deadline,
               const Signals& signals = {});

// ---- Settings ----

// Sets both directions to rate, through the termios constant where there
// is one (a client then reads B1000000 back, not a number) and through
// termios2 where there is none; false with errno set.
bool setRate(int fd, long rate);
// The output rate the terminal is set to, in bits per second, or -1 with
// errno set.
long rate(int fd);

enum class Raw {
    SET,
    NOT_READ,        // tcgetattr failed (errno)
    REFUSED,         // tcsetattr failed (errno)
    RATE_REFUSED,    // a rate without a constant could not be asked for (errno)
    RATE_NOT_TAKEN,  // the driver set another rate than the one asked
};

// Raw 8N1 as cfmakeraw makes it, without flow control, reads that return
// at once with what is there (VMIN 1, VTIME 0), at rate, or within the few
// per cent of it a UART copes with. Starts from base, or from the
// terminal's settings.
Raw setRaw(int fd, const struct termios& base, long rate);
Raw setRaw(int fd, long rate);

// ---- A terminal's life ----

// One terminal device held from opening to giving back: opened without
// becoming the controlling terminal, locked against other programs, its
// settings and driver flags saved as found and given back, and closed,
// which drops the lock. Each step says whether it went, with errno; the
// caller words what failed.
class Terminal {
public:
    Terminal() = default;
    ~Terminal() { giveBack(); }
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    // Opens path for reading and writing, non-blocking and with O_NOCTTY (a
    // program started without a terminal would otherwise take the line for
    // its own, and the line's hangup would end it by SIGHUP), with any
    // other flags given. Gives back what is held first.
    bool open(const std::string& path, int flags = 0);

    enum class Lock {
        TAKEN,
        HELD,       // another program holds it
        FAILED,     // no such lock here (errno)
    };
    // The exclusive advisory lock serial tools take, tried once, so that a
    // caller that may not wait can try again later.
    Lock tryLock();

    // Discards what is pending: TCIFLUSH, TCOFLUSH or TCIOFLUSH.
    void discard(int queue);
    // Blocking reads and writes from now on, or non-blocking ones.
    void setBlocking(bool blocking);

    // Reads the settings found, which giveBack writes back; false with errno.
    bool saveSettings();
    const struct termios& saved() const { return saved_; }
    // Raw mode at rate (see setRaw), from the settings saved.
    Raw setRaw(long rate);

    // Low-latency mode (ASYNC_LOW_LATENCY), where the driver offers it: USB
    // adapters otherwise hold received characters back for milliseconds.
    // Whether the line now runs in it.
    bool requestLowLatency();
    bool lowLatency() const { return lowLatency_; }

    struct GivenBack {
        int settingsError = 0;  // errno of writing the settings back, 0 if it went
        int closeError = 0;     // errno of close, 0 if it went
    };
    // The settings and driver flags back as found, then closed, whatever
    // fails on the way: the descriptor is released in any case (Linux frees
    // it even when close reports an error). On a terminal that holds
    // nothing, the settings cannot go back (EBADF).
    GivenBack giveBack();
    // Closed without giving anything back: the device went away with its
    // settings, or nothing was changed yet.
    void release();

    int fd() const { return fd_; }
    bool isOpen() const { return fd_ >= 0; }

private:
    void restoreLowLatency();

    int fd_ = -1;
    struct termios saved_ {};
    bool settingsSaved_ = false;
    bool lowLatency_ = false;
    bool serialFlagsChanged_ = false;  // savedSerialFlags_ must go back
    int savedSerialFlags_ = 0;
};

}  // namespace term

#endif
