// How long the main loop is held: its time outside poll, from poll's
// return to its next call, one iteration's work, during which the window
// answers nothing. A bench installs the poll function once, then measures
// while it wants to.
#ifndef SERVO_PANEL_BENCH_MAINLOOPBLOCKS_H
#define SERVO_PANEL_BENCH_MAINLOOPBLOCKS_H

#include <glib.h>

#include <algorithm>
#include <vector>

#include "Stats.h"

struct MainLoopBlocks {
    bool measuring = false;
    double leftPoll = 0;     // microseconds; 0 before the first poll measured
    std::vector<double> all;  // seconds, an iteration each

    double longest() const { return all.empty() ? 0 : *std::max_element(all.begin(), all.end()); }
    // From the next poll on, afresh.
    void start() {
        all.clear();
        leftPoll = 0;
        measuring = true;
    }
};

inline MainLoopBlocks& mainLoopBlocks() {
    static MainLoopBlocks blocks;
    return blocks;
}

inline GPollFunc& systemPoll() {
    static GPollFunc poll = nullptr;
    return poll;
}

inline gint timedPoll(GPollFD* fds, guint count, gint timeout) {
    MainLoopBlocks& blocks = mainLoopBlocks();
    const double entered = nowMicros();
    if (blocks.measuring && blocks.leftPoll)
        blocks.all.push_back((entered - blocks.leftPoll) / 1e6);
    const gint ready = systemPoll()(fds, count, timeout);
    blocks.leftPoll = nowMicros();
    return ready;
}

// The default main context's iterations are measured from now on.
inline void measureMainLoopBlocks() {
    systemPoll() = g_main_context_get_poll_func(nullptr);
    g_main_context_set_poll_func(nullptr, timedPoll);
}

#endif
