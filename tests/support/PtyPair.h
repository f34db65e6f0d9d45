// A pseudo-terminal pair for tests: the code under test opens the slave by
// its path, the test (or a scripted peer) plays the device on the master.
#ifndef SERVO_PANEL_TESTS_PTYPAIR_H
#define SERVO_PANEL_TESTS_PTYPAIR_H

#include <pty.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

class PtyPair {
public:
    // The slave stays open for the pair's lifetime, so the line keeps its
    // settings and the master sees no hangup while a channel reopens it.
    PtyPair() {
        if (openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) {
            master_ = slave_ = -1;
            return;
        }
        char name[256];
        if (ttyname_r(slave_, name, sizeof name) == 0)
            path_ = name;
    }
    ~PtyPair() {
        closeMaster();
        closeSlave();
    }
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    bool ok() const { return master_ >= 0 && !path_.empty(); }
    int master() const { return master_; }
    int slave() const { return slave_; }
    const char* slavePath() const { return path_.c_str(); }

    // Writes all of text on the master, as the device would send it.
    bool send(const std::string& text) const {
        size_t done = 0;
        while (done < text.size()) {
            ssize_t n = write(master_, text.data() + done, text.size() - done);
            if (n <= 0)
                return false;
            done += static_cast<size_t>(n);
        }
        return true;
    }

    void closeMaster() { closeFd(master_); }
    void closeSlave() { closeFd(slave_); }

private:
    static void closeFd(int& fd) {
        if (fd >= 0)
            close(fd);
        fd = -1;
    }

    int master_ = -1;
    int slave_ = -1;
    std::string path_;
};

#endif
