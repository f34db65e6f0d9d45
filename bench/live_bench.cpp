// live-bench: the live view on the panel's own layout and handlers, at the
// real line's speed: the refresh rate it achieves against the rate asked,
// beside the line's own ceiling; the longest time the main loop is blocked
// while live, beside one exchange's time on the wire (a refresh runs one
// exchange per main-loop iteration); and the resident memory early and
// late in a long run. Then the Servos window's jobs, which run the same
// way: a scan of every id and a whole control table read, each beside its
// characters' time on the wire, and the longest main-loop block during the
// scan, judged with the theme's animations off and shown with them on. Run
// on a display with "/dev/ttyUSB0" on gateway-sim --pace, servos at 1, 2
// and 200 (bench/live_bench.sh).
//
//   live-bench LAYOUT SECONDS-PER-RATE MEMORY-RATE EARLY-SECONDS LATE-SECONDS
#include <gtk/gtk.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ControlTable.h"
#include "HandlerTable.h"
#include "MainLoopBlocks.h"
#include "Handlers.h"
#include "Panel.h"
#include "ServoScan.h"
#include "Stats.h"

namespace {

// 115200 8N1: ten bits a character. A refresh's frames are 2N + 10
// characters for N bytes: two pings (12 each way), then for each servo two
// READ_WORDs (14 out, 16 back) and two READ_BYTEs (14 each way).
const double characterSeconds = 10.0 / 115200.0;
const int refreshCharacters = 2 * (12 + 12) + 2 * (2 * (14 + 16) + 2 * (14 + 14));
// The longest of them, a READ_WORD: 14 characters out, 16 back.
const int exchangeCharacters = 14 + 16;
// A scan: a PING of every id (12 each way), then a READ_WORD and a
// READ_BYTE (14 each way) of each servo that answers.
const int scanServos = 3;
const int scanCharacters = ServoScan::idCount * (12 + 12) + scanServos * ((14 + 16) + (14 + 14));

// A whole table: each register read by its size.
int tableCharacters() {
    int characters = 0;
    for (size_t i = 0; i < ax::registerCount; ++i)
        characters += ax::registers[i].size == 2 ? 14 + 16 : 14 + 14;
    return characters;
}

double now() {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

double cpuSeconds() {
    struct rusage use;
    getrusage(RUSAGE_SELF, &use);
    return use.ru_utime.tv_sec + use.ru_stime.tv_sec +
           (use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
}

long residentKb() {
    long pages = 0, resident = 0;
    FILE* f = fopen("/proc/self/statm", "r");
    if (f) {
        if (fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// The panel the bench runs.
::Panel* benched = nullptr;

const SampleRing& liveSamples() { return benched->live.samples(); }

MainLoopBlocks& blocks = mainLoopBlocks();

void runFor(double seconds) {
    g_timeout_add(static_cast<guint>(seconds * 1000), [](gpointer) -> gboolean {
        gtk_main_quit();
        return G_SOURCE_REMOVE;
    }, nullptr);
    gtk_main();
}

// The two controls the bench works.
struct Controls {
    GtkToggleButton* live;
    GtkSpinButton* rate;
};

void setLive(const Controls& panel, int rate, bool on) {
    gtk_spin_button_set_value(panel.rate, rate);
    gtk_toggle_button_set_active(panel.live, on);
}

// Refreshes a second over the samples from the first second on.
double achievedRate() {
    const SampleRing& ring = liveSamples();
    int first = 0;
    while (first < ring.size() && ring.at(first).seconds < 1.0)
        ++first;
    const int n = ring.size() - first;
    if (n < 2)
        return 0;
    return (n - 1) / (ring.newest().seconds - ring.at(first).seconds);
}

int failedSamples() {
    int failed = 0;
    for (int i = 0; i < liveSamples().size(); ++i)
        failed += liveSamples().at(i).failed;
    return failed;
}

bool allPassed = true;

void row(const std::string& figure, const std::string& measured, const std::string& beside,
         double ratio, const std::string& target, bool pass, bool judged = true) {
    char r[16] = "-";
    if (ratio >= 0)
        snprintf(r, sizeof r, "%.2f", ratio);
    printf("| %s | %s | %s | %s | %s | %s |\n", figure.c_str(), measured.c_str(), beside.c_str(), r,
           target.c_str(), judged ? (pass ? "PASS" : "MISS") : "-");
    allPassed = allPassed && (pass || !judged);
}

std::string fmt(const char* format, double value) {
    char text[64];
    snprintf(text, sizeof text, format, value);
    return text;
}

void rates(const Controls& panel, double seconds) {
    const double wire = refreshCharacters * characterSeconds;
    const double ceiling = 1 / wire;
    for (int rate : {5, 10, 20, 30}) {
        setLive(panel, rate, true);
        const double cpu = cpuSeconds(), start = now();
        blocks.all.clear();
    blocks.leftPoll = 0;
        // From the first second on, as the rate: switching on redraws what
        // it changed (the toggle, the status line) once.
        runFor(1.0);
        blocks.measuring = rate == 10;
        runFor(seconds - 1.0);
        blocks.measuring = false;
        const double busy = (cpuSeconds() - cpu) / (now() - start);
        const double achieved = achievedRate();
        const int failed = failedSamples();
        setLive(panel, rate, false);
        row("live at " + std::to_string(rate) + " a second: refreshes a second achieved (" +
                fmt("%.0f s", seconds) + (failed ? ", " + std::to_string(failed) + " failed" : "") + ")",
            fmt("%.2f", achieved), fmt("%.2f asked", rate) + fmt(", line's ceiling %.1f", ceiling),
            achieved / rate, rate <= ceiling ? ">= 0.95 of asked" : "the line's ceiling",
            failed == 0 && achieved >= 0.95 * std::min<double>(rate, ceiling));
        if (rate != 10)
            continue;
        const double longest = blocks.longest();
        const double exchange = exchangeCharacters * characterSeconds;
        row("live at 10 a second: longest main-loop block, from the first second on (of " +
                std::to_string(blocks.all.size()) + " iterations; median " +
                fmt("%.2f ms", 1000 * median(blocks.all)) + ")",
            fmt("%.2f ms", 1000 * longest),
            fmt("%.2f ms: one READ_WORD exchange on the wire", 1000 * exchange),
            longest / exchange, "<= 1.5", longest <= 1.5 * exchange);
        row("live at 10 a second: the panel's CPU time", fmt("%.1f %%", 100 * busy), "-", -1, "-",
            true, false);
    }
}

void memory(const Controls& panel, int rate, double early, double late) {
    setLive(panel, rate, true);
    runFor(early);
    const long first = residentKb();
    runFor(late - early);
    const long last = residentKb();
    const int kept = liveSamples().size();
    setLive(panel, rate, false);
    const double growth = last - first;
    row("live at " + std::to_string(rate) + " a second: resident memory after " +
            fmt("%.0f s", late) + " (ring " + std::to_string(kept) + " of " +
            std::to_string(SampleRing::capacity) + ")",
        std::to_string(last) + " kB", std::to_string(first) + " kB after " + fmt("%.0f s", early),
        double(last) / first, "growth <= 256 kB", growth <= 256);
}

// Runs the main loop until done() says so; the seconds it took.
template <typename Done>
double runUntil(Done done) {
    const double start = now();
    while (!done() && now() - start < 60)
        g_main_context_iteration(nullptr, TRUE);
    return now() - start;
}

// The theme's transitions (Adwaita fades a button for 200 ms when it turns
// sensitive, as the editor's do when a servo is picked) lay the window out
// and draw it again at every frame while they run, about 4 ms each under
// Xvfb, and the line waits for each. The targets are judged on the panel's
// own work, with the animations off; the same figures with them on follow,
// for what a desktop with the theme's animations gets.
void servosWindow(::Panel& panel, int runs, bool animations) {
    g_object_set(gtk_settings_get_default(), "gtk-enable-animations", animations, nullptr);
    const std::string how = animations ? ", the theme's animations on" : "";
    ServosWindow& servos = panel.servos;
    servos.open();
    runFor(0.3);  // mapped and drawn once
    std::vector<double> scans, tables;
    std::string found;
    blocks.all.clear();
    blocks.leftPoll = 0;
    for (int i = 0; i < runs; ++i) {
        servos.scanPressed();
        // From 50 ms on, as the live view's from its first second: the press
        // itself redraws what it emptied (the list, the table) once.
        const double pressed = now();
        double scan = runUntil([&] { return !servos.scanning() || now() - pressed > 0.05; });
        blocks.measuring = true;
        scan += runUntil([&] { return !servos.scanning(); });
        blocks.measuring = false;
        scans.push_back(scan);
        found = gtk_label_get_text(servos.statusLine());
        servos.table.show(1, 12);
        tables.push_back(runUntil([&] { return !servos.table.reading(); }));
    }
    const bool judged = !animations;
    const std::string target = judged ? "<= " : "(figure only) ";
    const double scanWire = scanCharacters * characterSeconds;
    const double scan = median(scans);
    row("scan of ids 0 to 253, servos at 1, 2 and 200 (median of " + std::to_string(runs) + how +
            "; " + found + ")",
        fmt("%.1f ms", 1000 * scan),
        fmt("%.1f ms: its ", 1000 * scanWire) + std::to_string(scanCharacters) +
            " characters on the wire",
        scan / scanWire, target + "1.2",
        scan <= 1.2 * scanWire && found == "Found 3 servos: 1, 2, 200.", judged);
    const double tableWire = tableCharacters() * characterSeconds;
    const double table = median(tables);
    row("whole control table of servo 1 read, " + std::to_string(ax::registerCount) +
            " registers (median of " + std::to_string(runs) + how + ")",
        fmt("%.1f ms", 1000 * table),
        fmt("%.1f ms: its ", 1000 * tableWire) + std::to_string(tableCharacters()) +
            " characters on the wire",
        table / tableWire, target + "1.2", table <= 1.2 * tableWire, judged);
    const double longest =
        blocks.longest();
    const double exchange = exchangeCharacters * characterSeconds;
    row("during the scans: longest main-loop block, from 50 ms after the press on (of " +
            std::to_string(blocks.all.size()) + " iterations; median " +
            fmt("%.2f ms", 1000 * median(blocks.all)) + how + ")",
        fmt("%.2f ms", 1000 * longest),
        fmt("%.2f ms: one READ_WORD exchange on the wire", 1000 * exchange), longest / exchange,
        target + "1.5", longest <= 1.5 * exchange, judged);
}

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    if (argc != 6) {
        fprintf(stderr, "usage: live-bench LAYOUT SECONDS-PER-RATE MEMORY-RATE EARLY-SECONDS LATE-SECONDS\n");
        return 2;
    }
    ::Panel servoPanel(gtk_builder_new());
    GtkBuilder* builder = servoPanel.builderG;
    GError* error = nullptr;
    if (!gtk_builder_add_from_file(builder, argv[1], &error)) {
        fprintf(stderr, "live-bench: %s: %s\n", argv[1], error->message);
        return 2;
    }
    GtkWidget* window = GTK_WIDGET(gtk_builder_get_object(builder, "window1"));
    Controls panel{GTK_TOGGLE_BUTTON(gtk_builder_get_object(builder, "livetoggle")),
                   GTK_SPIN_BUTTON(gtk_builder_get_object(builder, "liverate"))};
    benched = &servoPanel;
    // Connected as the panel connects them, from its table.
    if (!connectHandlers(builder, argv[1], servoPanel))
        return 2;
    std::string fault = servoPanel.feedback.install(builder, window);
    if (!fault.empty()) {
        fprintf(stderr, "live-bench: %s\n", fault.c_str());
        return 2;
    }
    gtk_widget_show(window);
    measureMainLoopBlocks();
    runFor(0.5);  // mapped and drawn once

    printf("| Figure | Measured | Beside it | Ratio | Target | |\n|---|---|---|---|---|---|\n");
    rates(panel, atof(argv[2]));
    memory(panel, atoi(argv[3]), atof(argv[4]), atof(argv[5]));
    servosWindow(servoPanel, 5, false);
    servosWindow(servoPanel, 5, true);
    return allPassed ? 0 : 1;
}
