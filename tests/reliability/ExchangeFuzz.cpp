// Random streams from the far end of the line against the channel's exchange:
// frames of every length, stray '%' and '&', endless bodies, junk, pauses and
// hang-ups. Every exchange must end by its deadline and store nothing past
// the caller's buffer; one that follows an exchange that gave up may first
// spend up to the channel's bound on dropping what is still arriving. After
// a hang-up the line is lost: one closed-line message or "Comm channel"
// perror, and every exchange from then on says so at once, sending
// nothing. Each session's client runs in a child process, which ends with
// status 4 once its line is lost; that is accepted only after a hang-up.
//
//   exchange_fuzz SECONDS [SEED]
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "DevCommUsb.h"

namespace {

const double deadlineMs = 100;
const double dropLimitMs = 150;      // the late reply's bound, after a give-up
const double marginMs = 50;          // generous: the machine may be loaded
const int exchangesPerSession = 20;
const int bufferSize = 64;
const unsigned char guardByte = 0x5A;

// Written by the client child, read by the parent: shared anonymous memory.
struct Tally {
    long exchanges;
    long succeeded;
    long overruns;
    double worstMs;            // after an exchange that succeeded
    double worstAfterGiveUpMs; // after one that returned false
};

double nowMs() {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

const char* const requests[] = {
    "%01010101&FC", "%0501020126&D1", "%030102012B&CE", "%060104011E0002&D4", "%020100&FD",
};
const int replyLimits[] = {4, 10, 12, 14, 16};

// A success stores at most limit characters and a NUL, a failure at most
// limit - 1 characters; nothing beyond may change.
bool guardsHold(const unsigned char* buffer, int limit, bool ok) {
    int firstGuard = ok ? limit + 1 : limit - 1;
    for (int i = firstGuard; i < bufferSize; ++i)
        if (buffer[i] != guardByte)
            return false;
    return !ok || memchr(buffer, '\0', limit + 1) != nullptr;
}

[[noreturn]] void runClient(const char* path, unsigned seed, volatile Tally* tally) {
    std::mt19937 random(seed);
    DevCommUsb line(path);
    bool gaveUp = false;
    for (int i = 0; i < exchangesPerSession; ++i) {
        unsigned char buffer[bufferSize];
        memset(buffer, guardByte, sizeof buffer);
        const char* request = requests[random() % 5];
        int limit = replyLimits[random() % 5];
        double start = nowMs();
        Exchange outcome = line.exchange(request, reinterpret_cast<char*>(buffer), limit);
        bool ok = outcome == Exchange::REPLY;
        double took = nowMs() - start;
        ++tally->exchanges;
        tally->succeeded += ok;
        volatile double& worst = gaveUp ? tally->worstAfterGiveUpMs : tally->worstMs;
        if (took > worst)
            worst = took;
        if (took > deadlineMs + (gaveUp ? dropLimitMs : 0) + marginMs)
            ++tally->overruns;
        gaveUp = !ok;
        if (!guardsHold(buffer, limit, ok)) {
            fprintf(stderr, "exchange_fuzz: stored past the buffer (limit %d, %s)\n", limit,
                    ok ? "true" : "false");
            _exit(3);
        }
        if (outcome == Exchange::LINE_GONE) {
            start = nowMs();
            outcome = line.exchange(request, reinterpret_cast<char*>(buffer), limit);
            if (outcome != Exchange::LINE_GONE || nowMs() - start > marginMs) {
                fprintf(stderr, "exchange_fuzz: a lost line was used again\n");
                _exit(3);
            }
            _exit(4);
        }
    }
    _exit(0);
}

std::string hexDigits(std::mt19937& random, int count) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (int i = 0; i < count; ++i)
        text += digits[random() % 16];
    return text;
}

// One piece of what the far end sends after a request.
std::string segment(std::mt19937& random) {
    switch (random() % 10) {
    case 0:
    case 1:
    case 2:
    case 3:  // a frame, sometimes of the expected size, sometimes not
        return "%" + hexDigits(random, random() % 15) + "&" + hexDigits(random, 2);
    case 4: {  // any bytes at all
        std::string junk;
        for (int n = 1 + random() % 40; n > 0; --n)
            junk += static_cast<char>(random() % 256);
        return junk;
    }
    case 5:  // a body that never ends in time
        return "%" + hexDigits(random, 20 + random() % 580) + (random() % 2 ? "&" : "");
    case 6:
        return random() % 2 ? "%" : "&";
    case 7:  // a frame cut short
        return "%" + hexDigits(random, random() % 12);
    default:
        return "";
    }
}

class Session {
public:
    Session(std::mt19937& random, const std::string& stderrPath)
        : random_(random), stderrPath_(stderrPath) {}

    // Returns false, with the reason printed, for an outcome not allowed.
    bool run(volatile Tally* tally);
    bool hungUp() const { return hungUp_; }

private:
    bool openLine();
    void serve(const volatile Tally* tally);
    void respond();
    void send(const std::string& text);
    bool judge(int status);

    std::mt19937& random_;
    std::string stderrPath_;
    int master_ = -1;
    int slave_ = -1;
    char path_[256] = {};
    pid_t client_ = -1;
    bool hungUp_ = false;
    int status_ = 0;
};

bool Session::openLine() {
    if (openpty(&master_, &slave_, path_, nullptr, nullptr) != 0)
        return false;
    struct termios raw;
    tcgetattr(slave_, &raw);
    cfmakeraw(&raw);
    tcsetattr(slave_, TCSANOW, &raw);
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    return true;
}

void Session::send(const std::string& text) {
    if (!text.empty() && write(master_, text.data(), text.size()) < 0 && errno != EAGAIN)
        perror("exchange_fuzz: write to the line");
}

// A request came in: some pieces, with pauses between them; now and then
// the line goes dead.
void Session::respond() {
    if (random_() % 150 == 0) {
        close(master_);
        master_ = -1;
        hungUp_ = true;
        return;
    }
    for (int n = 1 + random_() % 3; n > 0; --n) {
        if (random_() % 4 == 0) {
            struct timespec pause = {0, static_cast<long>(1 + random_() % 130) * 1000000L};
            nanosleep(&pause, nullptr);
        }
        send(segment(random_));
    }
}

// Serves the client until it exits; one that stops making progress for a
// second is hung, and is killed.
void Session::serve(const volatile Tally* tally) {
    long lastCount = tally->exchanges;
    double lastProgress = nowMs();
    for (;;) {
        if (waitpid(client_, &status_, WNOHANG) == client_)
            return;
        if (master_ >= 0) {
            struct pollfd p = {master_, POLLIN, 0};
            if (poll(&p, 1, 10) > 0 && (p.revents & POLLIN)) {
                char request[512];
                if (read(master_, request, sizeof request) > 0)
                    respond();
            }
        } else {
            struct timespec tick = {0, 5000000L};
            nanosleep(&tick, nullptr);
        }
        if (tally->exchanges != lastCount) {
            lastCount = tally->exchanges;
            lastProgress = nowMs();
        } else if (nowMs() - lastProgress > 2000) {
            fprintf(stderr, "exchange_fuzz: client hung\n");
            kill(client_, SIGKILL);
            waitpid(client_, &status_, 0);
            status_ = -1;
            return;
        }
    }
}

std::string readFile(const std::string& path) {
    std::string text;
    FILE* f = fopen(path.c_str(), "r");
    if (!f)
        return text;
    char chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, f)) > 0)
        text.append(chunk, n);
    fclose(f);
    return text;
}

bool Session::judge(int status) {
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return true;
    std::string text = readFile(stderrPath_);
    bool closedLine = text.find("DevCommUsb: comm channel seems to be closed") !=
                          std::string::npos ||
                      text.find("Comm channel: ") != std::string::npos;
    if (hungUp_ && WIFEXITED(status) && WEXITSTATUS(status) == 4 && closedLine)
        return true;
    fprintf(stderr, "exchange_fuzz: client ended with status 0x%x%s; its last words:\n%s\n",
            status, hungUp_ ? " after a hang-up" : "",
            text.substr(text.size() > 2000 ? text.size() - 2000 : 0).c_str());
    return false;
}

bool Session::run(volatile Tally* tally) {
    if (!openLine()) {
        perror("exchange_fuzz: openpty");
        return false;
    }
    unsigned clientSeed = random_();
    client_ = fork();
    if (client_ == 0) {
        int err = open(stderrPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(err, 2);
        close(err);
        close(master_);
        close(slave_);
        runClient(path_, clientSeed, tally);
    }
    serve(tally);
    if (master_ >= 0)
        close(master_);
    close(slave_);
    return status_ != -1 && judge(status_);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: exchange_fuzz SECONDS [SEED]\n");
        return 2;
    }
    double seconds = atof(argv[1]);
    unsigned seed = argc > 2 ? static_cast<unsigned>(strtoul(argv[2], nullptr, 10))
                             : static_cast<unsigned>(time(nullptr));
    std::mt19937 random(seed);

    const char* base = getenv("TMPDIR");
    std::string dirTemplate = std::string(base && *base ? base : "/tmp") + "/xfuzz.XXXXXX";
    if (!mkdtemp(&dirTemplate[0])) {
        perror("exchange_fuzz: mkdtemp");
        return 2;
    }
    std::string stderrPath = dirTemplate + "/client.stderr";
    void* shared = mmap(nullptr, sizeof(Tally), PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    // Anonymous shared memory starts zeroed.
    volatile Tally* tally = static_cast<Tally*>(shared);

    long sessions = 0, hangups = 0;
    bool ok = true;
    double end = nowMs() + seconds * 1000;
    while (ok && nowMs() < end) {
        Session session(random, stderrPath);
        ok = session.run(tally);
        ++sessions;
        hangups += session.hungUp();
    }
    unlink(stderrPath.c_str());
    rmdir(dirTemplate.c_str());
    printf("exchange_fuzz: seed %u, %ld exchanges in %ld sessions (%ld hang-ups), "
           "%ld succeeded, worst %.1f ms (%.1f ms after a give-up), %ld over %.0f ms "
           "(%.0f ms)\n",
           seed, tally->exchanges, sessions, hangups, tally->succeeded, tally->worstMs,
           tally->worstAfterGiveUpMs, tally->overruns, deadlineMs + marginMs,
           deadlineMs + dropLimitMs + marginMs);
    if (tally->overruns > 0)
        ok = false;
    return ok ? 0 : 1;
}
