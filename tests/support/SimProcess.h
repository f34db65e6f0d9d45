// Runs gateway-sim as a child process for a test: spawns it, learns the path
// of its pseudo-terminal from its first line of output, keeps its standard
// error in a private temporary file, and stops and reaps it on destruction.
#ifndef SERVO_PANEL_TESTS_SIMPROCESS_H
#define SERVO_PANEL_TESTS_SIMPROCESS_H

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

class SimProcess {
public:
    // withInput: its standard input is a pipe that input() writes to, not
    // /dev/null.
    SimProcess(std::string binary, std::vector<std::string> args, bool withInput = false)
    {
        if (!makeStderrFile())
            return;
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0)
            return;
        int in[2] = {-1, -1};
        if (withInput && pipe2(in, O_CLOEXEC) != 0)
            return;
        spawn(binary, args, out[1], in[0]);
        close(out[1]);
        if (in[0] >= 0)
            close(in[0]);
        input_ = in[1];
        if (pid_ > 0)
            path_ = readFirstLine(out[0], 5000);
        close(out[0]);
    }

    ~SimProcess()
    {
        if (input_ >= 0)
            close(input_);
        stop();
        if (!stderrPath_.empty())
            unlink(stderrPath_.c_str());
        if (!dir_.empty())
            rmdir(dir_.c_str());
    }

    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    // The slave side of the simulator's pseudo-terminal; empty if it failed to start.
    const std::string& path() const { return path_; }
    pid_t pid() const { return pid_; }

    // Writes text to the simulator's standard input (made withInput).
    bool input(const std::string& text)
    {
        return input_ >= 0 && write(input_, text.data(), text.size()) == ssize_t(text.size());
    }

    // Everything the simulator wrote to standard error so far (its trace).
    std::string stderrText() const
    {
        std::string text;
        int fd = open(stderrPath_.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return text;
        char chunk[4096];
        ssize_t n;
        while ((n = read(fd, chunk, sizeof chunk)) > 0 || (n < 0 && errno == EINTR))
            if (n > 0)
                text.append(chunk, static_cast<size_t>(n));
        close(fd);
        return text;
    }

    // Waits for the simulator to exit on its own and reaps it. Returns its
    // wait status, or -1 if it is still running after timeoutMs.
    int waitExit(int timeoutMs)
    {
        if (pid_ <= 0)
            return status_;
        for (int waited = 0;; waited += 10) {
            int status = 0;
            pid_t r = waitpid(pid_, &status, WNOHANG);
            if (r == pid_ || (r < 0 && errno == ECHILD)) {
                pid_ = -1;
                status_ = status;
                return status;
            }
            if (waited >= timeoutMs)
                return -1;
            struct timespec tick = {0, 10 * 1000 * 1000};
            nanosleep(&tick, nullptr);
        }
    }

    // Sends SIGTERM and reaps; SIGKILL if it does not go within a few seconds.
    void stop()
    {
        if (pid_ <= 0)
            return;
        kill(pid_, SIGTERM);
        if (waitExit(3000) != -1)
            return;
        kill(pid_, SIGKILL);
        waitExit(3000);
    }

private:
    bool makeStderrFile()
    {
        const char* base = getenv("TMPDIR");
        std::string tmpl = std::string(base && *base ? base : "/tmp") + "/gateway-sim.XXXXXX";
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back('\0');
        if (!mkdtemp(buf.data()))
            return false;
        dir_ = buf.data();
        stderrPath_ = dir_ + "/stderr";
        return true;
    }

    // Everything the child needs is prepared before fork: between fork and
    // exec only async-signal-safe calls are allowed in a threaded process.
    void spawn(const std::string& binary, const std::vector<std::string>& args, int outFd,
               int inFd)
    {
        std::vector<std::string> words;
        words.push_back(binary);
        words.insert(words.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& w : words)
            argv.push_back(&w[0]);
        argv.push_back(nullptr);
        int errFd = open(stderrPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (errFd < 0)
            return;
        pid_ = fork();
        if (pid_ == 0)
            execChild(argv.data(), outFd, errFd, inFd);
        close(errFd);
    }

    // The test may block SIGALRM in its own threads; the simulator must start
    // with a clean mask and default dispositions all the same.
    [[noreturn]] static void execChild(char* const* argv, int outFd, int errFd, int inFd)
    {
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        const int reset[] = {SIGALRM, SIGTERM, SIGINT, SIGPIPE, SIGCHLD};
        for (int sig : reset)
            signal(sig, SIG_DFL);
        int devNull = inFd >= 0 ? inFd : open("/dev/null", O_RDONLY);
        if (devNull >= 0)
            dup2(devNull, 0);
        dup2(outFd, 1);
        dup2(errFd, 2);
        execv(argv[0], argv);
        _exit(127);
    }

    static std::string readFirstLine(int fd, int timeoutMs)
    {
        std::string line;
        struct timespec start;
        clock_gettime(CLOCK_MONOTONIC, &start);
        for (;;) {
            struct timespec now;
            clock_gettime(CLOCK_MONOTONIC, &now);
            long spent = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
            if (spent >= timeoutMs)
                return std::string();
            struct pollfd p = {fd, POLLIN, 0};
            int r = poll(&p, 1, static_cast<int>(timeoutMs - spent));
            if (r < 0 && errno == EINTR)
                continue;
            if (r <= 0)
                return std::string();
            char c;
            ssize_t n = read(fd, &c, 1);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return std::string();
            if (c == '\n')
                return line;
            line += c;
        }
    }

    std::string dir_;
    std::string stderrPath_;
    std::string path_;
    pid_t pid_ = -1;
    int status_ = -1;
    int input_ = -1;
};

#endif
