// Drives the panel's own handlers against whatever "/dev/ttyUSB0" is
// (run_panel.sh makes it gateway-sim): each handler queues its action's
// job on the line, and the main loop runs it to its end.
//
//   panel_harness LAYOUT soak ACTIONS SEED
//       random actions, each bounded in time from its handler's call to
//       its job's end; open descriptors and resident memory after the first
//       hundred actions against after the last.
//   panel_harness LAYOUT entries COUNT SEED
//       random texts in the goal-position entry of servo 1, one click each;
//       prints the requests each click must send (none for a text that is
//       not a whole number from 0 to 1023), one a line, for the caller to
//       hold against the simulator's trace.
#include <dirent.h>
#include <gtk/gtk.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "Handlers.h"
#include "Panel.h"
#include "PanelWidgets.h"

namespace {

// The longest action is a refresh: ten exchanges of at most 100 ms each,
// each after up to 150 ms of dropping an earlier one's late reply.
const double callBoundMs = 10 * 250 + 500;

double nowMs() {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

int openDescriptors() {
    int count = 0;
    DIR* dir = opendir("/proc/self/fd");
    if (!dir)
        return -1;
    while (struct dirent* e = readdir(dir))
        if (e->d_name[0] != '.')
            ++count;
    closedir(dir);
    return count - 1;  // the directory's own descriptor
}

long residentKb() {
    FILE* f = fopen("/proc/self/status", "r");
    if (!f)
        return -1;
    char line[256];
    long kb = -1;
    while (fgets(line, sizeof line, f))
        if (sscanf(line, "VmRSS: %ld kB", &kb) == 1)
            break;
    fclose(f);
    return kb;
}

GtkBuilder* builder() { return Panel::current()->builderG; }

// The entry a handler gets as its data, as the panel's table names it.
GtkEntry* entryFor(const char* handler) {
    return GTK_ENTRY(gtk_builder_get_object(builder(), panelConnection(handler)->entry));
}

GtkEntry* entryNamed(const char* id) { return GTK_ENTRY(gtk_builder_get_object(builder(), id)); }

GtkToggleButton* toggleNamed(const char* id) {
    return GTK_TOGGLE_BUTTON(gtk_builder_get_object(builder(), id));
}

bool loadPanel(Panel& panel, const char* layout) {
    GError* error = nullptr;
    if (!gtk_builder_add_from_file(panel.builderG, layout, &error)) {
        fprintf(stderr, "panel_harness: %s: %s\n", layout, error->message);
        return false;
    }
    // Not connected: the harness calls every handler itself.
    return true;
}

using Action = std::function<void(std::mt19937&)>;

// The slowest handler call so far; an action may be two calls (a press and
// its release), each bounded on its own.
double slowestCallMs = 0;

// The main loop runs until no job holds the line or waits for it.
void settle() {
    while (!Panel::current()->line.idle())
        g_main_context_iteration(nullptr, TRUE);
}

template <typename Call>
void timed(Call call) {
    double start = nowMs();
    call();
    settle();
    slowestCallMs = std::max(slowestCallMs, nowMs() - start);
}

void typeNumber(GtkEntry* entry, std::mt19937& random, int high) {
    gtk_entry_set_text(entry, std::to_string(random() % high).c_str());
}

void flip(GtkToggleButton* toggle) {
    gtk_toggle_button_set_active(toggle, !gtk_toggle_button_get_active(toggle));
}

std::vector<Action> panelActions() {
    return {
        [](std::mt19937&) { timed([&] { on_button1_clicked(nullptr, nullptr); }); },
        [](std::mt19937&) { timed([&] { on_button8_clicked(nullptr, nullptr); }); },
        [](std::mt19937& r) {
            GtkEntry* speed = entryFor("on_button2_button_press_event");
            typeNumber(speed, r, 1024);
            timed([&] { on_button2_button_press_event(nullptr, nullptr, speed); });
            timed([&] { on_button2_button_release_event(nullptr, nullptr, nullptr); });
        },
        [](std::mt19937& r) {
            GtkEntry* speed = entryFor("on_button3_button_press_event");
            typeNumber(speed, r, 1024);
            timed([&] { on_button3_button_press_event(nullptr, nullptr, speed); });
            timed([&] { on_button3_button_release_event(nullptr, nullptr, nullptr); });
        },
        [](std::mt19937& r) {
            typeNumber(entryFor("on_button4_clicked"), r, 1024);
            timed([&] { on_button4_clicked(nullptr, entryFor("on_button4_clicked")); });
        },
        [](std::mt19937& r) {
            typeNumber(entryFor("on_button5_clicked"), r, 1024);
            timed([&] { on_button5_clicked(nullptr, entryFor("on_button5_clicked")); });
        },
        [](std::mt19937& r) {
            typeNumber(entryFor("on_button6_clicked"), r, 1024);
            timed([&] { on_button6_clicked(nullptr, entryFor("on_button6_clicked")); });
        },
        [](std::mt19937& r) {
            typeNumber(entryFor("on_button7_clicked"), r, 1024);
            timed([&] { on_button7_clicked(nullptr, entryFor("on_button7_clicked")); });
        },
        [](std::mt19937&) {
            flip(toggleNamed("togglebutton1"));
            timed([&] { on_togglebutton1_toggled(toggleNamed("togglebutton1"), nullptr); });
        },
        [](std::mt19937&) {
            flip(toggleNamed("togglebutton2"));
            timed([&] { on_togglebutton2_toggled(toggleNamed("togglebutton2"), nullptr); });
        },
        [](std::mt19937& r) {
            typeNumber(entryNamed("entry23"), r, 1024);
            typeNumber(entryNamed("entry24"), r, 1024);
            timed([&] { on_button9_clicked(nullptr, nullptr); });
        },
    };
}

// Two of the hold-to-turn actions are a press and a release, so an "action"
// here is one handler call or one press-release pair; each call is bounded.
int soak(long actions, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<Action> all = panelActions();
    int fdsEarly = 0;
    long rssEarly = 0, rssPeak = 0;
    double slowest = 0;
    for (long i = 1; i <= actions; ++i) {
        slowestCallMs = 0;
        all[random() % all.size()](random);
        slowest = std::max(slowest, slowestCallMs);
        if (slowestCallMs > callBoundMs) {
            printf("soak: a call of action %ld took %.0f ms, over %.0f ms\n", i, slowestCallMs,
                   callBoundMs);
            return 1;
        }
        if (i == 100 || (actions < 100 && i == actions)) {
            fdsEarly = openDescriptors();
            rssEarly = residentKb();
        }
        long rss = residentKb();
        rssPeak = rss > rssPeak ? rss : rssPeak;
    }
    int fdsLate = openDescriptors();
    long rssLate = residentKb();
    printf("soak: seed %u, %ld actions, slowest call %.0f ms; open descriptors %d after 100, %d "
           "after the last; RSS %ld kB after 100, %ld kB after the last (peak %ld kB)\n",
           seed, actions, slowest, fdsEarly, fdsLate, rssEarly, rssLate, rssPeak);
    // Descriptors must come back exactly; memory may wobble by allocator pages.
    bool flat = fdsLate == fdsEarly && rssLate - rssEarly <= 1024;
    if (!flat)
        printf("soak: descriptors or memory grew\n");
    return flat ? 0 : 1;
}

// The texts a user can leave in an entry, built from pieces.
std::string randomText(std::mt19937& random) {
    static const char* const pieces[] = {
        " ",  "\t", "+",   "-",   "0",   "7",    "42",  "1023", "1024", "65535", "65536", "70000",
        "abc", "x", "é",   "−",   "１",  "٣",    "\xc2\xa0", "2147483647", "2147483648",
        "9223372036854775807", "9223372036854775808", "99999999999999999999", "0x1F", ".5",
    };
    const size_t count = sizeof pieces / sizeof pieces[0];
    std::string text;
    switch (random() % 8) {
    case 0:
        return text;  // empty
    case 1:           // huge: ten thousand characters
        while (text.size() < 10000)
            text += pieces[random() % count];
        return text;
    case 2:           // a number about the range's top, a sign and blanks perhaps
    case 3:
        text = std::string(random() % 2, ' ') + (random() % 4 ? "" : random() % 2 ? "+" : "-");
        return text + std::to_string(random() % 1100) + std::string(random() % 3, '\t');
    default:
        for (int n = 1 + random() % 5; n > 0; --n)
            text += pieces[random() % count];
        return text;
    }
}

// The rule for a typed number, worked out here on its own: spaces and tabs
// around it, a sign, decimal digits and nothing else, from 0 to 1023 for a
// goal position. Anything else: no number, nothing sent.
std::optional<int> expectedNumber(const std::string& text) {
    size_t begin = 0, end = text.size();
    while (begin < end && (text[begin] == ' ' || text[begin] == '\t'))
        ++begin;
    while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t'))
        --end;
    bool negative = false;
    if (begin < end && (text[begin] == '+' || text[begin] == '-'))
        negative = text[begin++] == '-';
    if (begin == end)
        return std::nullopt;
    long magnitude = 0;
    for (size_t i = begin; i < end; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return std::nullopt;
        magnitude = std::min(magnitude * 10 + (text[i] - '0'), 100000L);
    }
    const long value = negative ? -magnitude : magnitude;
    if (value < 0 || value > 1023)
        return std::nullopt;
    return static_cast<int>(value);
}

// WRITE_WORD servo 1, Goal Position, the low 16 bits low byte first.
std::string goalFrame(int value) {
    int low = value & 0xFF, high = (value >> 8) & 0xFF;
    int sum = 0x06 + 0x01 + 0x04 + 0x01 + 0x1E + low + high;
    char frame[32];
    snprintf(frame, sizeof frame, "%%060104011E%02X%02X&%02X", low, high, (-sum) & 0xFF);
    return frame;
}

int entries(long count, unsigned seed) {
    std::mt19937 random(seed);
    GtkEntry* entry = entryFor("on_button4_clicked");
    long huge = 0, nonAscii = 0, noNumber = 0;
    for (long i = 0; i < count; ++i) {
        std::string text = randomText(random);
        huge += text.size() >= 10000;
        nonAscii += std::any_of(text.begin(), text.end(), [](char c) { return c & 0x80; });
        gtk_entry_set_text(entry, text.c_str());
        if (text != gtk_entry_get_text(entry)) {
            fprintf(stderr, "entries: the entry did not keep the text of case %ld\n", i);
            return 1;
        }
        on_button4_clicked(nullptr, entry);
        settle();
        std::optional<int> number = expectedNumber(text);
        noNumber += !number;
        if (number)
            printf("%%01010101&FC\n%s\n", goalFrame(*number).c_str());
    }
    fprintf(stderr, "entries: seed %u, %ld texts (%ld huge, %ld with non-ASCII, %ld without a "
            "number in range)\n", seed, count, huge, nonAscii, noNumber);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    if (argc != 5) {
        fprintf(stderr, "usage: panel_harness LAYOUT soak|entries COUNT SEED\n");
        return 2;
    }
    Panel panel(gtk_builder_new());
    if (!loadPanel(panel, argv[1]))
        return 2;
    long count = atol(argv[3]);
    unsigned seed = static_cast<unsigned>(strtoul(argv[4], nullptr, 10));
    if (strcmp(argv[2], "soak") == 0)
        return soak(count, seed);
    if (strcmp(argv[2], "entries") == 0)
        return entries(count, seed);
    fprintf(stderr, "panel_harness: no mode %s\n", argv[2]);
    return 2;
}
