// poses-bench: a play of the Poses window on the panel's own layout and
// handlers, at the real line's speed, four servos: when the servos arrive
// at a pose of 1000 ms against that duration, how far apart they arrive,
// and how long a click on Stop takes to the frame that stops the last
// servo. Every exchange is timed on the channel the panel's line opens.
// Run on a display with "/dev/ttyUSB0" on gateway-sim --pace --servo 1
// --servo 2 --servo 3 --servo 4 (bench/poses_bench.sh).
//
//   poses-bench LAYOUT WORKDIR
#include <gtk/gtk.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "ControlTable.h"
#include "DevCommUsb.h"
#include "DevicePath.h"
#include "DxComm.h"
#include "HandlerTable.h"
#include "Panel.h"
#include "Stats.h"

namespace {

// 115200 8N1: ten bits a character. A READ_WORD: 14 characters out, 16 back.
const double characterMicros = 1e6 * 10 / 115200;
const double exchangeMicros = (14 + 16) * characterMicros;

const std::vector<int> servos = {1, 2, 3, 4};
// Where gateway-sim starts them, and a pose of its own distance for each.
const std::vector<int> rest = {512, 256, 768, 384};
const std::vector<int> reach = {812, 356, 568, 784};
// A servo has arrived once it reads as near its goal as the play asks.
const int arrivedWithin = PosePlay::arrivedWithin;

// One exchange as the panel's channel saw it.
struct Timed {
    double start, end;  // microseconds
    std::string request, reply;
};
std::vector<Timed> exchanges;

// The gateway's channel, each exchange timed; what it sees goes to the
// observers the panel's line attached.
class TimedChannel : public DevComm {
public:
    TimedChannel() : line_(gatewayDevicePath, DevCommUsb::unopened) {}
    int openChannel() override {
        line_.attachObservers(observers());
        return line_.openChannel();
    }
    Opening openStep() override {
        line_.attachObservers(observers());
        return line_.openStep();
    }
    void closeChannel() override { line_.closeChannel(); }
    term::Duration listenOut() override { return line_.listenOut(); }
    bool isOpen() const override { return line_.isOpen(); }
    const LineLoss* lineLoss() const override { return line_.lineLoss(); }
    Exchange exchange(const char* request, char* reply, int replyLimit) override {
        Timed t{nowMicros(), 0, request, ""};
        const Exchange e = line_.exchange(request, reply, replyLimit);
        t.end = nowMicros();
        if (e == Exchange::REPLY)
            t.reply = reply;
        exchanges.push_back(t);
        return e;
    }

private:
    DevCommUsb line_;
};

// Whether request is a SYNC_WRITE_WORD to address.
bool syncWrite(const std::string& request, int address) {
    char code[8];
    snprintf(code, sizeof code, "%02X", address);
    return request.compare(1, 4, "0801") == 0 && request.compare(7, 2, code) == 0;
}

// The servo a READ_WORD of its present position asks, or 0.
int positionRead(const std::string& request) {
    int servo = 0, address = 0;
    if (request.compare(1, 4, "0501") != 0 ||
        sscanf(request.c_str() + 7, "%2x%2x", &servo, &address) != 2 || address != ax::PRESENT_POSITION)
        return 0;
    return servo;
}

int replyValue(const std::string& reply) {
    unsigned status = 0, low = 0, high = 0;
    if (sscanf(reply.c_str() + 7, "%2x%2x%2x", &status, &low, &high) != 3 || (status & 0x80))
        return -1;
    return static_cast<int>(low + 256 * high);
}

// A main loop with nothing due would sleep in poll past the time to look
// again: a tick wakes it.
template <typename Done>
void runUntil(Done done, double seconds = 60) {
    const double start = nowMicros();
    const guint tick = g_timeout_add(5, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    while (!done() && nowMicros() - start < seconds * 1e6)
        g_main_context_iteration(nullptr, TRUE);
    g_source_remove(tick);
}

void runFor(double seconds) {
    const double start = nowMicros();
    runUntil([&] { return nowMicros() - start >= seconds * 1e6; }, seconds + 1);
}

void click(GtkBuilder* builder, const char* id) {
    gtk_button_clicked(GTK_BUTTON(gtk_builder_get_object(builder, id)));
}

bool allPassed = true;

void row(const std::string& figure, double measured, const std::string& beside, double base,
         const std::string& target, bool pass, bool judged = true) {
    printf("| %s | %.1f ms | %s | %.3f | %s | %s |\n", figure.c_str(), measured / 1000,
           beside.c_str(), measured / base, target.c_str(), judged ? (pass ? "PASS" : "MISS") : "-");
    allPassed = allPassed && (pass || !judged);
}

std::string fmt(const char* format, double value) {
    char text[96];
    snprintf(text, sizeof text, format, value);
    return text;
}

std::string poseLine(const char* name, int ms, const std::vector<int>& positions) {
    std::string line = std::string(name) + "\t" + std::to_string(ms);
    for (int p : positions)
        line += "\t" + std::to_string(p);
    return line + "\n";
}

// Plays the list and waits for its end; each pose's arrival and spread,
// from the end of its goals' frame to the first read of each servo near
// its goal.
void arrivals(Panel& panel, std::vector<double>& arrival, std::vector<double>& spread) {
    const size_t first = exchanges.size();
    click(panel.builderG, "poseplay");
    runUntil([&] { return !panel.poses.playing(); });
    const std::vector<Pose>& poses = panel.poses.poses();
    size_t pose = 0;
    double sent = 0;
    std::vector<double> at;
    for (size_t i = first; i < exchanges.size(); ++i) {
        const Timed& t = exchanges[i];
        if (syncWrite(t.request, ax::GOAL_POSITION)) {
            pose += sent ? 1 : 0;
            sent = t.end;
            at.assign(servos.size(), 0);
            continue;
        }
        const int servo = positionRead(t.request);
        if (!sent || !servo || at.empty() || pose >= poses.size())
            continue;
        const size_t s = static_cast<size_t>(servo - 1);
        const int value = replyValue(t.reply);
        if (!at[s] && value >= 0 && std::abs(value - poses[pose].positions[s]) <= arrivedWithin)
            at[s] = t.end - sent;
        if (std::all_of(at.begin(), at.end(), [](double a) { return a > 0; })) {
            arrival.push_back(*std::max_element(at.begin(), at.end()));
            spread.push_back(arrival.back() - *std::min_element(at.begin(), at.end()));
            at.clear();
        }
    }
}

// A play of a 3000 ms pose stopped at 500 ms: from the click to the end of
// the stop's goals frame, which stops every servo at once, and to the end
// of the speeds' frame after it.
void stopOnce(Panel& panel, std::vector<double>& toGoals, std::vector<double>& toSpeeds) {
    click(panel.builderG, "poseplay");
    runFor(0.5);
    const size_t first = exchanges.size();
    const double clicked = nowMicros();
    click(panel.builderG, "posestop");
    runUntil([&] { return panel.line.idle(); });
    for (size_t i = first; i < exchanges.size(); ++i) {
        if (!syncWrite(exchanges[i].request, ax::GOAL_POSITION))
            continue;
        toGoals.push_back(exchanges[i].end - clicked);
        if (i + 1 < exchanges.size())
            toSpeeds.push_back(exchanges[i + 1].end - clicked);
        break;
    }
}

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    if (argc != 3) {
        fprintf(stderr, "usage: poses-bench LAYOUT WORKDIR\n");
        return 2;
    }
    Panel panel(gtk_builder_new(), [] { return std::make_unique<TimedChannel>(); });
    GtkBuilder* builder = panel.builderG;
    GError* error = nullptr;
    if (!gtk_builder_add_from_file(builder, argv[1], &error)) {
        fprintf(stderr, "poses-bench: %s: %s\n", argv[1], error->message);
        return 2;
    }
    GtkWidget* window = GTK_WIDGET(gtk_builder_get_object(builder, "window1"));
    std::string fault = panel.feedback.install(builder, window);
    if (!fault.empty() || !connectHandlers(builder, argv[1], panel)) {
        fprintf(stderr, "poses-bench: %s\n", fault.c_str());
        return 2;
    }
    // Judged on the panel's own work: the theme's fades would redraw the
    // window at every frame of the buttons that change (live-bench says more).
    g_object_set(gtk_settings_get_default(), "gtk-enable-animations", FALSE, nullptr);
    gtk_widget_show(window);
    {
        // The servos held where they stand, so that no question comes.
        DevCommUsb line;
        DxComm dx(&line);
        for (int servo : servos)
            dx.dxl_write_byte(GATEWAY_PORT, servo, ax::TORQUE_ENABLE, 1);
    }
    panel.servos.scanPressed();
    runUntil([&] { return !panel.servos.scanning(); });
    click(builder, "posesbutton");
    runUntil([&] { return panel.line.idle(); });

    const std::string list = std::string(argv[2]) + "/poses.tsv";
    std::string text = "name\tduration_ms\t1\t2\t3\t4\n";
    for (int i = 0; i < 5; ++i)
        text += poseLine("Reach", 1000, reach) + poseLine("Rest", 1000, rest);
    if (!g_file_set_contents(list.c_str(), text.c_str(), -1, nullptr) || !panel.poses.openFile(list)) {
        fprintf(stderr, "poses-bench: the pose list did not open\n");
        return 2;
    }
    printf("| Figure | Measured | Beside it | Ratio | Target | |\n|---|---|---|---|---|---|\n");
    std::vector<double> arrival, spread;
    arrivals(panel, arrival, spread);
    if (arrival.size() != 10) {
        fprintf(stderr, "poses-bench: %zu of 10 poses arrived\n", arrival.size());
        return 1;
    }
    const double latest = *std::max_element(arrival.begin(), arrival.end());
    const double earliest = *std::min_element(arrival.begin(), arrival.end());
    const double worst = std::max(latest - 1e6, 1e6 - earliest);
    row("a pose of 1000 ms, 4 servos 100 to 400 steps away: the last servo's arrival (median of 10; "
            "from " + fmt("%.1f", earliest / 1000) + " to " + fmt("%.1f ms)", latest / 1000),
        median(arrival), "1000 ms asked", 1e6, "within 10 %", worst <= 1e5);
    const double widest = *std::max_element(spread.begin(), spread.end());
    row("the same poses: the spread of the servos' arrival (widest of 10; median " +
            fmt("%.1f ms)", median(spread) / 1000),
        widest, "100 ms", 1e5, "<= 1", widest <= 1e5);

    text = "name\tduration_ms\t1\t2\t3\t4\n" + poseLine("Reach", 3000, reach) + poseLine("Rest", 3000, rest);
    g_file_set_contents(list.c_str(), text.c_str(), -1, nullptr);
    panel.poses.openFile(list);
    std::vector<double> toGoals, toSpeeds;
    for (int i = 0; i < 10; ++i) {
        stopOnce(panel, toGoals, toSpeeds);
        runFor(0.2);
    }
    const double slowest = toGoals.empty() ? 1e9 : *std::max_element(toGoals.begin(), toGoals.end());
    row("Stop mid-pose: from the click to the end of the frame that stops the last servo (the "
            "goals of all 4; slowest of " + std::to_string(toGoals.size()) + ", median " +
            fmt("%.2f ms)", median(toGoals) / 1000),
        slowest, fmt("%.2f ms: two READ_WORD exchanges on the wire", 2 * exchangeMicros / 1000),
        2 * exchangeMicros, "<= 1", toGoals.size() == 10 && slowest <= 2 * exchangeMicros);
    row("Stop mid-pose: to the end of the frame that gives the servos their own speeds back "
            "(median of " + std::to_string(toSpeeds.size()) + ")",
        median(toSpeeds), fmt("%.2f ms: two READ_WORD exchanges", 2 * exchangeMicros / 1000),
        2 * exchangeMicros, "-", true, false);
    return allPassed ? 0 : 1;
}
