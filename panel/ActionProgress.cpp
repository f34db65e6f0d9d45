#include "ActionProgress.h"

#include <algorithm>

#include "LineJob.h"
#include "PanelFeedback.h"
#include "PanelLine.h"

namespace {

// Long enough that a quick action, or a wait behind one live refresh, goes
// by without a word; short enough that a slow one is said at once.
const gint64 sayAfterUs = 150000;
const guint tickMs = 150;

// "Goal position of servo 1" within a sentence; "LED of servo 1" stays.
std::string inSentence(const std::string& words) {
    if (words.size() > 1 && g_ascii_isupper(words[0]) && !g_ascii_isupper(words[1]))
        return std::string(1, g_ascii_tolower(words[0])) + words.substr(1);
    return words;
}

}  // namespace

ActionProgress::~ActionProgress() {
    if (source_)
        g_source_remove(source_);
}

void ActionProgress::follow(const LineJob& job, GtkLabel* statusLine) {
    followed_.push_back(Followed{&job, statusLine, g_get_monotonic_time()});
    if (!source_)
        source_ = g_timeout_add(tickMs, onTick, this);
}

void ActionProgress::ended(const LineJob& job) {
    followed_.erase(std::remove_if(followed_.begin(), followed_.end(),
                                   [&job](const Followed& f) { return f.job == &job; }),
                    followed_.end());
}

const ActionProgress::Followed* ActionProgress::followed(const LineJob* job) const {
    for (const Followed& f : followed_)
        if (f.job == job)
            return &f;
    return nullptr;
}

std::string ActionProgress::words(gint64 now, GtkLabel** statusLine) const {
    const LineJob* holder = line_.holder();
    const Followed* running = followed(holder);
    // The first click that waits, and how many more.
    const Followed* next = nullptr;
    int more = 0;
    for (const LineJob* job : line_.waiting()) {
        if (const Followed* f = followed(job)) {
            if (next)
                ++more;
            else
                next = f;
        }
    }
    std::string then;
    if (next) {
        then = " Next: " + inSentence(next->job->label());
        if (more)
            then += " and " + std::to_string(more) + (more == 1 ? " more action" : " more actions");
        then += ".";
    }
    if (running && now - holder->turnStarted() >= sayAfterUs) {
        *statusLine = running->statusLine;
        if (holder->waitingForLock())
            return holder->doing() + ": waiting for the line, which another program is using." + then;
        if (holder->planned() > 1)
            return holder->doing() + ": " + std::to_string(holder->done()) + " of " +
                   std::to_string(holder->planned()) + "." + then;
        return holder->doing() + "…" + then;
    }
    // A click behind a job nobody clicked for (the live view, a scan).
    if (holder && !running && next && now - next->queued >= sayAfterUs) {
        *statusLine = next->statusLine;
        return next->job->label() + " waits for the line: " + inSentence(holder->doing()) + ".";
    }
    return "";
}

gboolean ActionProgress::onTick(gpointer self) {
    ActionProgress& progress = *static_cast<ActionProgress*>(self);
    progress.tick();
    if (!progress.followed_.empty())
        return G_SOURCE_CONTINUE;
    progress.source_ = 0;
    return G_SOURCE_REMOVE;
}

void ActionProgress::tick() {
    GtkLabel* statusLine = nullptr;
    const std::string text = words(g_get_monotonic_time(), &statusLine);
    if (!text.empty())
        feedback_.sayProgress(statusLine, text);
}
