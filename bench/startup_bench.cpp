// startup-bench: what reading the layout against its schema costs at
// start-up. The check of the built-in layout, timed alone, beside the whole
// start-up of the real servo-panel on the same layout: from its launch
// until its window is mapped, on the display it runs on
// (bench/startup_bench.sh gives it a private X server).
//
//   startup-bench SERVO_PANEL LAYOUT RUNS
#include <X11/Xlib.h>
#include <signal.h>
#include <sys/select.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "LayoutCheck.h"
#include "Stats.h"

namespace {

const char windowTitle[] = "Servo panel";
const double startDeadlineMicros = 20e6;

// The check on text, timed runs times.
std::vector<double> checkTimes(const std::string& text, int runs) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const double start = nowMicros();
        const LayoutFault fault = layoutFault(text.data(), text.size());
        times.push_back(nowMicros() - start);
        if (!fault.empty()) {
            fprintf(stderr, "startup-bench: the layout is refused: %d: %s\n", fault.line,
                    fault.what.c_str());
            exit(2);
        }
    }
    return times;
}

bool isPanelWindow(Display* display, Window window) {
    char* name = nullptr;
    const bool panel = XFetchName(display, window, &name) && name && std::string(name) == windowTitle;
    if (name)
        XFree(name);
    return panel;
}

// The panel launched from dir (where its layout_lumo.glade is) until its
// window is mapped, in microseconds; it is stopped then.
double startUp(Display* display, const char* panel, const std::string& dir) {
    XSync(display, True);  // what earlier runs left
    const double start = nowMicros();
    const pid_t child = fork();
    if (child == 0) {
        if (chdir(dir.c_str()) != 0)
            _exit(126);
        setenv("NO_AT_BRIDGE", "1", 1);
        execl(panel, panel, static_cast<char*>(nullptr));
        _exit(127);
    }
    double mapped = -1;
    while (mapped < 0 && nowMicros() - start < startDeadlineMicros) {
        while (mapped < 0 && XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == MapNotify && isPanelWindow(display, event.xmap.window))
                mapped = nowMicros() - start;
        }
        if (mapped >= 0 || waitpid(child, nullptr, WNOHANG) == child)
            break;
        fd_set fds;
        FD_ZERO(&fds);
        FD_SET(ConnectionNumber(display), &fds);
        struct timeval wait = {0, 20000};
        select(ConnectionNumber(display) + 1, &fds, nullptr, nullptr, &wait);
    }
    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);
    if (mapped < 0) {
        fprintf(stderr, "startup-bench: %s showed no window titled \"%s\"\n", panel, windowTitle);
        exit(2);
    }
    return mapped;
}

std::string folderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash + 1);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: startup-bench SERVO_PANEL LAYOUT RUNS\n");
        return 2;
    }
    const char* panel = argv[1];
    const std::string layout = argv[2];
    const int runs = atoi(argv[3]);
    if (folderOf(layout) + "layout_lumo.glade" != layout && layout != "layout_lumo.glade") {
        fprintf(stderr, "startup-bench: the layout must be a layout_lumo.glade, not %s\n",
                layout.c_str());
        return 2;
    }
    std::ifstream in(layout);
    std::stringstream text;
    text << in.rdbuf();
    if (text.str().empty()) {
        fprintf(stderr, "startup-bench: cannot read %s\n", layout.c_str());
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        fprintf(stderr, "startup-bench: cannot open display %s\n", XDisplayName(nullptr));
        return 2;
    }
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);

    const int checks = 20 * runs;
    checkTimes(text.str(), checks / 10 + 1);  // warm-up: caches, the allocator
    const double check = median(checkTimes(text.str(), checks));
    startUp(display, panel, folderOf(layout));  // warm-up: the page cache, the X server
    std::vector<double> startUps;
    for (int i = 0; i < runs; ++i)
        startUps.push_back(startUp(display, panel, folderOf(layout)));
    const double whole = median(startUps);
    XCloseDisplay(display);

    const double ratio = check / whole;
    const bool pass = ratio <= 0.10;
    printf("| Figure | Measured | Beside it | Ratio | Target | |\n|---|---|---|---|---|---|\n");
    printf("| the layout's check on the built-in layout, %zu bytes (median of %d) | %.2f ms | "
           "%.1f ms: servo-panel's start-up, launch to window mapped (median of %d) | %.3f | "
           "<= 0.10 | %s |\n",
           text.str().size(), checks, check / 1000, whole / 1000, runs, ratio,
           pass ? "PASS" : "MISS");
    return pass ? 0 : 1;
}
