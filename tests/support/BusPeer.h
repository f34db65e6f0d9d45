// A protocol 1.0 bus played by a child process on the master side of a
// pseudo-terminal, for servo-gateway's tests and benches: servos 1 and 2
// answer every instruction packet, each status a given time late, with given
// error flags, on a line that may echo. Every register reads as a number of
// its own (see byteAt), so a value taken for another register shows.
//
// A child, not a thread: the channel in the test process runs on SIGALRM.
#ifndef SERVO_PANEL_TESTS_BUSPEER_H
#define SERVO_PANEL_TESTS_BUSPEER_H

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>

namespace bustest {

struct BusPeerOptions {
    double lateMs = 0;   // each status this long after the servo's own 500 us
    int flags = 0;       // error flags in every status
    bool echo = false;   // every byte sent comes back to its sender
};

class BusPeer {
public:
    explicit BusPeer(const BusPeerOptions& options)
    {
        char name[256];
        if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0) {
            master_ = slave_ = -1;
            return;
        }
        path_ = name;
        // The programs a test starts later must not hold the bus open: its
        // end would be no hangup to them.
        fcntl(master_, F_SETFD, FD_CLOEXEC);
        fcntl(slave_, F_SETFD, FD_CLOEXEC);
        struct termios raw;
        tcgetattr(slave_, &raw);
        cfmakeraw(&raw);
        tcsetattr(slave_, TCSANOW, &raw);
        pid_ = fork();
        if (pid_ == 0)
            serve(master_, options);
    }
    ~BusPeer()
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
            }
        }
        if (master_ >= 0)
            close(master_);
        if (slave_ >= 0)
            close(slave_);
    }
    BusPeer(const BusPeer&) = delete;
    BusPeer& operator=(const BusPeer&) = delete;

    const std::string& path() const { return path_; }

    // Register a of servo id: the factory return delay (500 us) and Status
    // Return Level 2, an AX-12's model and firmware, and otherwise a number
    // that differs from its neighbours' and from the other servo's.
    static int byteAt(int id, int a)
    {
        switch (a) {
        case 0: return 12;
        case 1: return 0;
        case 2: return 24;
        case 5: return 250;
        case 16: return 2;
        default: return (id * 40 + a) & 0xFF;
        }
    }
    static int wordAt(int id, int a) { return byteAt(id, a) | (byteAt(id, a + 1) << 8); }

private:
    struct Pending {
        double due;
        uint8_t bytes[64];
        int size;
    };

    static double now()
    {
        struct timespec ts;
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
    }

    static void writeAll(int fd, const uint8_t* data, int size)
    {
        while (size > 0) {
            ssize_t n = write(fd, data, static_cast<size_t>(size));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                _exit(0);
            data += n, size -= static_cast<int>(n);
        }
    }

    // The status for one instruction packet (FF FF id length code params
    // checksum, checksum held); false when none is due.
    static bool answer(const uint8_t* in, const BusPeerOptions& o, Pending& out)
    {
        int id = in[2], length = in[3], code = in[4];
        if (id != 1 && id != 2)
            return false;
        uint8_t params[48];
        int count = 0;
        if (code == 0x02 && length == 4)
            for (int i = 0; i < in[6] && count < 48; ++i)
                params[count++] = static_cast<uint8_t>(byteAt(id, in[5] + i));
        out.size = 0;
        out.bytes[out.size++] = 0xFF;
        out.bytes[out.size++] = 0xFF;
        out.bytes[out.size++] = static_cast<uint8_t>(id);
        out.bytes[out.size++] = static_cast<uint8_t>(count + 2);
        out.bytes[out.size++] = static_cast<uint8_t>(o.flags);
        int sum = id + count + 2 + o.flags;
        for (int i = 0; i < count; ++i) {
            out.bytes[out.size++] = params[i];
            sum += params[i];
        }
        out.bytes[out.size++] = static_cast<uint8_t>(~sum & 0xFF);
        return true;
    }

    [[noreturn]] static void serve(int master, const BusPeerOptions& o)
    {
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        signal(SIGALRM, SIG_IGN);
        static Pending queue[64];
        int queued = 0;
        uint8_t packet[300];
        int have = 0;
        for (;;) {
            int timeout = -1;
            if (queued > 0) {
                double left = queue[0].due - now();
                timeout = left <= 0 ? 0 : static_cast<int>(left * 1000) + 1;
            }
            struct pollfd p = {master, POLLIN, 0};
            int r = poll(&p, 1, timeout);
            if (r < 0 && errno != EINTR)
                _exit(0);
            while (queued > 0 && queue[0].due <= now()) {
                writeAll(master, queue[0].bytes, queue[0].size);
                for (int i = 1; i < queued; ++i)
                    queue[i - 1] = queue[i];
                --queued;
            }
            if (r <= 0 || !(p.revents & POLLIN))
                continue;
            uint8_t chunk[256];
            ssize_t n = read(master, chunk, sizeof chunk);
            if (n <= 0)
                _exit(0);
            if (o.echo)
                writeAll(master, chunk, static_cast<int>(n));
            double came = now();
            for (ssize_t i = 0; i < n; ++i) {
                // The header (a longer run of FF counts as one), then as
                // many bytes as the length says.
                uint8_t b = chunk[i];
                if (have < 2) {
                    have = b == 0xFF ? have + 1 : 0;
                    packet[0] = packet[1] = 0xFF;
                    continue;
                }
                if (have == 2 && b == 0xFF)
                    continue;
                packet[have++] = b;
                if (have == 4 && packet[3] < 2)
                    have = 0;
                if (have < 4 || have < packet[3] + 4)
                    continue;
                int sum = 0;
                for (int k = 2; k < have - 1; ++k)
                    sum += packet[k];
                if (((sum + packet[have - 1]) & 0xFF) == 0xFF && queued < 64 &&
                    answer(packet, o, queue[queued])) {
                    queue[queued].due = came + 500e-6 + o.lateMs / 1000;
                    ++queued;
                }
                have = 0;
            }
        }
    }

    int master_ = -1;
    int slave_ = -1;
    std::string path_;
    pid_t pid_ = -1;
};

}  // namespace bustest

#endif
