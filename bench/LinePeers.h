// Far ends of a pseudo-terminal for the figures: each peer runs as a child
// process, so the exchange's SIGALRM never lands in it.
#ifndef SERVO_BENCH_LINEPEERS_H
#define SERVO_BENCH_LINEPEERS_H

#include <sys/types.h>

#include <string>

#include "LineHolder.h"  // another program that keeps the line

class BenchPty {
public:
    BenchPty();
    ~BenchPty();
    BenchPty(const BenchPty&) = delete;
    BenchPty& operator=(const BenchPty&) = delete;

    bool ok() const { return master_ >= 0; }
    int master() const { return master_; }
    const char* slavePath() const { return path_.c_str(); }

private:
    int master_ = -1;
    int slave_ = -1;  // held open so the line keeps its settings between opens
    std::string path_;
};

// A child that answers every complete request of requestLength characters
// with reply, written at once. Stopped and reaped by the destructor.
class EchoPeer {
public:
    EchoPeer(int master, int requestLength, const std::string& reply);
    ~EchoPeer();
    EchoPeer(const EchoPeer&) = delete;
    EchoPeer& operator=(const EchoPeer&) = delete;

private:
    pid_t pid_ = -1;
};

// A child that answers each request of requestLength characters with a
// READ_WORD reply whose value is the request's number (0, 1, ...), delayMs
// after the request came in; with pauseMs, half of it, then the rest after
// that pause. So a reply taken for another request shows.
class LatePeer {
public:
    LatePeer(int master, int requestLength, int delayMs, int pauseMs);
    ~LatePeer();
    LatePeer(const LatePeer&) = delete;
    LatePeer& operator=(const LatePeer&) = delete;

private:
    pid_t pid_ = -1;
};

// A child that keeps the line full of characters other than '%' and swallows
// whatever the far end writes.
class JunkFlood {
public:
    explicit JunkFlood(int master);
    ~JunkFlood();
    JunkFlood(const JunkFlood&) = delete;
    JunkFlood& operator=(const JunkFlood&) = delete;

private:
    pid_t pid_ = -1;
};

#endif
