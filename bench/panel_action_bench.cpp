// panel-action-bench: a telemetry refresh as the panel runs it, a job on
// the main loop one exchange a step, beside the same requests from a raw
// client on the same line in the same run; and the longest the main loop
// is held meanwhile. Runs the real window with its feedback, on a display,
// with "/dev/ttyUSB0" on gateway-sim (bench/panel_action_bench.sh does both).
//
//   panel-action-bench LAYOUT COUNT paced|silent
//
// paced: gateway-sim --pace, at the line's own speed: the refresh beside the
// raw client's (target within 1.02), the longest block beside one READ_WORD
// exchange's wire time (target within 1.5). silent: a gateway that answers
// nothing: the longest block beside one exchange's 100 ms deadline plus 5 ms.
#include <gtk/gtk.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "DevCommUsb.h"
#include "DxComm.h"
#include "HandlerTable.h"
#include "MainLoopBlocks.h"
#include "Panel.h"
#include "Stats.h"

namespace {

// 115200 8N1: ten bits a character. A READ_WORD request (14 characters)
// and its reply (16).
const double characterMicros = 1e6 * 10 / 115200;
const double exchangeMicros = 30 * characterMicros;

MainLoopBlocks& blocks = mainLoopBlocks();

// Until the window has drawn what came meanwhile.
void settle() {
    while (gtk_events_pending())
        gtk_main_iteration();
}

// A click on Refresh telemetry, to the end of its job on the line.
double panelRefresh(Panel& panel, GtkButton* button) {
    const double start = nowMicros();
    blocks.measuring = true;
    blocks.leftPoll = 0;  // from the click on
    gtk_button_clicked(button);
    while (!panel.line.idle())
        gtk_main_iteration_do(TRUE);
    blocks.measuring = false;
    return nowMicros() - start;
}

// The same requests from the client alone, the line opened and given back.
double rawRefresh() {
    const double start = nowMicros();
    {
        DevCommUsb channel;
        DxComm dx(&channel);
        for (int servo : {1, 2})
            dx.dxl_ping(GATEWAY_PORT, servo);
        for (int servo : {1, 2}) {
            dx.dxl_read_word(GATEWAY_PORT, servo, 38);
            dx.dxl_read_word(GATEWAY_PORT, servo, 36);
            dx.dxl_read_byte(GATEWAY_PORT, servo, 43);
            dx.dxl_read_byte(GATEWAY_PORT, servo, 42);
        }
    }
    return nowMicros() - start;
}

bool allPassed = true;

void row(const std::string& figure, double measured, const std::string& beside, double base,
         double limit) {
    const double ratio = measured / base;
    const bool pass = ratio <= limit;
    printf("| %s | %.2f ms | %s | %.3f | within %.2f | %s |\n", figure.c_str(), measured / 1000,
           beside.c_str(), ratio, limit, pass ? "PASS" : "MISS");
    allPassed = allPassed && pass;
}

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    if (argc != 4 || (strcmp(argv[3], "paced") != 0 && strcmp(argv[3], "silent") != 0)) {
        fprintf(stderr, "usage: panel-action-bench LAYOUT COUNT paced|silent\n");
        return 2;
    }
    const bool paced = strcmp(argv[3], "paced") == 0;
    Panel panel(gtk_builder_new());
    GtkBuilder* builder = panel.builderG;
    GError* error = nullptr;
    if (!gtk_builder_add_from_file(builder, argv[1], &error)) {
        fprintf(stderr, "panel-action-bench: %s: %s\n", argv[1], error->message);
        return 2;
    }
    GtkWidget* window = GTK_WIDGET(gtk_builder_get_object(builder, "window1"));
    std::string fault = panel.feedback.install(builder, window);
    if (!fault.empty() || !connectHandlers(builder, argv[1], panel)) {
        fprintf(stderr, "panel-action-bench: %s\n", fault.c_str());
        return 2;
    }
    gtk_widget_show(window);
    settle();
    measureMainLoopBlocks();
    GtkButton* refresh = GTK_BUTTON(gtk_builder_get_object(builder, "button1"));
    const int count = atoi(argv[2]);
    std::vector<double> panelTimes, rawTimes;
    // Warmed up first (caches, the simulator, the X server); then turn about,
    // so that both meet the machine as it is.
    for (int i = -count / 10 - 1; i < count; ++i) {
        const double ours = panelRefresh(panel, refresh);
        settle();
        const double raw = rawRefresh();
        if (i < 0) {
            blocks.all.clear();
            continue;
        }
        panelTimes.push_back(ours);
        rawTimes.push_back(raw);
    }
    const double longest = 1e6 * blocks.longest();
    const std::string of = "of " + std::to_string(blocks.all.size()) + " iterations during " +
                           std::to_string(count) + " refreshes; median " +
                           std::to_string(1000 * median(blocks.all)).substr(0, 4) + " ms";
    char beside[128];
    if (paced) {
        snprintf(beside, sizeof beside, "%.2f ms: the raw client's, on the same line",
                 median(rawTimes) / 1000);
        row("a telemetry refresh from its click to its end (median of " + std::to_string(count) +
                ")",
            median(panelTimes), beside, median(rawTimes), 1.02);
        snprintf(beside, sizeof beside, "%.2f ms: one READ_WORD exchange on the wire",
                 exchangeMicros / 1000);
        row("longest main-loop block during the refreshes (" + of + ")", longest, beside,
            exchangeMicros, 1.5);
    } else {
        row("with the gateway silent: longest main-loop block during the refreshes (" + of + ")",
            longest, "105.00 ms: one exchange's deadline and 5 ms", 105000, 1.0);
    }
    return allPassed ? 0 : 1;
}
