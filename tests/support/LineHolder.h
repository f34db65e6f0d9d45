// Another program holding the line, as a child process: it opens the line
// as the panel does, says so on a pipe, keeps it for holdMillis and gives
// it back.
#ifndef SERVO_PANEL_TESTS_LINEHOLDER_H
#define SERVO_PANEL_TESTS_LINEHOLDER_H

#include <errno.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "DevCommUsb.h"

class LineHolder {
public:
    LineHolder(const char* path, long holdMillis) {
        int ready[2];
        if (pipe(ready) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            close(ready[0]);
            {
                DevCommUsb line(path);
                if (write(ready[1], "!", 1) != 1)
                    _exit(1);
                struct timespec hold = {holdMillis / 1000, (holdMillis % 1000) * 1000000L};
                while (nanosleep(&hold, &hold) == -1 && errno == EINTR) {
                }
            }
            _exit(0);
        }
        close(ready[1]);
        char c;
        holding_ = read(ready[0], &c, 1) == 1;
        close(ready[0]);
    }
    ~LineHolder() { join(); }
    LineHolder(const LineHolder&) = delete;
    LineHolder& operator=(const LineHolder&) = delete;

    // Whether the child had the line when the constructor returned.
    bool holding() const { return holding_; }
    void join() {
        while (pid_ > 0 && waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    bool holding_ = false;
};

#endif
