// panel-action-bench: what the window's feedback (status line, alarms, busy
// cursor, stray input dropped) adds to an action. Calls the panel's own
// handlers on its layout, first without the feedback installed, then with
// it, and prints the median time of each action, alone and with the main
// loop's redrawing after it. Run on a display, with "/dev/ttyUSB0" on gateway-sim
// (bench/panel_action_bench.sh does both).
//
//   panel-action-bench LAYOUT COUNT LINE-NAME
#include <gtk/gtk.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "Handlers.h"
#include "Panel.h"
#include "Stats.h"

namespace {

// Until the window has drawn what the action changed.
void settle() {
    while (gtk_events_pending())
        gtk_main_iteration();
}

struct Case {
    const char* name;
    std::function<void()> run;
};

std::vector<Case> cases() {
    GtkEntry* goal = GTK_ENTRY(gtk_builder_get_object(Panel::current()->builderG, "entry5"));
    gtk_entry_set_text(goal, "512");
    return {
        {"telemetry refresh (2 pings, 8 reads)", [] { on_button1_clicked(nullptr, nullptr); }},
        {"goal position (ping, write)", [goal] { on_button4_clicked(nullptr, goal); }},
    };
}

// The handler's own time, while the window waits; then with the main loop's
// redrawing of what it changed.
struct Times {
    std::vector<double> action, drawn;
};

Times timeCase(const Case& c, int count) {
    Times times;
    for (int i = 0; i < count; ++i) {
        double start = nowMicros();
        c.run();
        times.action.push_back(nowMicros() - start);
        settle();
        times.drawn.push_back(nowMicros() - start);
    }
    return times;
}

void printRow(const char* what, const char* line, int count, const std::vector<double>& without,
              const std::vector<double>& with) {
    double a = median(without), b = median(with);
    printf("| %s, %s (median of %d) | %.2f ms | %.2f ms | %+.3f ms (%+.1f %%) |\n", what, line,
           count, a / 1000, b / 1000, (b - a) / 1000, 100 * (b - a) / a);
}

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    if (argc != 4) {
        fprintf(stderr, "usage: panel-action-bench LAYOUT COUNT LINE-NAME\n");
        return 2;
    }
    Panel panel(gtk_builder_new());
    GtkBuilder* builder = panel.builderG;
    GError* error = nullptr;
    if (!gtk_builder_add_from_file(builder, argv[1], &error)) {
        fprintf(stderr, "panel-action-bench: %s: %s\n", argv[1], error->message);
        return 2;
    }
    const int count = atoi(argv[2]);
    GtkWidget* window = GTK_WIDGET(gtk_builder_get_object(builder, "window1"));
    gtk_widget_show(window);
    settle();
    std::vector<Case> all = cases();
    for (const Case& c : all)
        timeCase(c, count / 10 + 1);  // warm-up: caches, the simulator, the X server
    Times without[2], with[2];
    for (size_t i = 0; i < all.size(); ++i)
        without[i] = timeCase(all[i], count);
    std::string fault = panel.feedback.install(builder, window);
    if (!fault.empty()) {
        fprintf(stderr, "panel-action-bench: %s\n", fault.c_str());
        return 2;
    }
    for (size_t i = 0; i < all.size(); ++i)
        with[i] = timeCase(all[i], count);
    for (size_t i = 0; i < all.size(); ++i) {
        printRow(all[i].name, argv[3], count, without[i].action, with[i].action);
        std::string drawn = std::string(all[i].name) + " and the window redrawn";
        printRow(drawn.c_str(), argv[3], count, without[i].drawn, with[i].drawn);
    }
    return 0;
}
