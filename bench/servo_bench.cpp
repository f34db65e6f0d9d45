// servo-bench: what the panel costs on top of the line, measured in one run
// and printed as one table, each figure beside its baseline or limit.
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "BusPeer.h"
#include "CodecBench.h"
#include "ControlTable.h"
#include "DevCommUsb.h"
#include "DxComm.h"
#include "GatewayBench.h"
#include "LinePeers.h"
#include "SimProcess.h"
#include "Stats.h"

namespace {

// 115200 baud, 8N1: ten bits a character.
const double characterMicros = 10.0 * 1e6 / 115200.0;
const char readRequest[] = "%0501020126&D1";   // READ_WORD servo 1, address 38
const char readReply[] = "%050103000002&F5";

double worst(const std::vector<double>& values) {
    return *std::max_element(values.begin(), values.end());
}

// The timeouts are expected here; their diagnostics would drown the table.
class QuietStderr {
public:
    QuietStderr() : saved_(dup(2)) {
        int devNull = open("/dev/null", O_WRONLY);
        dup2(devNull, 2);
        close(devNull);
    }
    ~QuietStderr() {
        dup2(saved_, 2);
        close(saved_);
    }

private:
    int saved_;
};

struct Row {
    std::string figure;
    std::string measured;
    std::string reference;
    double ratio;       // measured / reference; negative when none applies
    std::string target;
    bool pass;
};

std::string format(const char* fmt, double value) {
    char text[64];
    snprintf(text, sizeof text, fmt, value);
    return text;
}

// The same request and reply with no protocol code: one write, then one
// read a character, on the very descriptor the channel configured.
double rawExchange(int fd) {
    double start = nowMicros();
    if (write(fd, readRequest, 14) != 14)
        return -1;
    char c;
    for (int got = 0; got < 16;) {
        if (read(fd, &c, 1) == 1)
            ++got;
    }
    return nowMicros() - start;
}

// The same, reading whatever has arrived in one call: the least a client
// can do on this line.
double rawBurstExchange(int fd) {
    double start = nowMicros();
    if (write(fd, readRequest, 14) != 14)
        return -1;
    char reply[64];
    for (int got = 0; got < 16;) {
        ssize_t n = read(fd, reply + got, sizeof reply - got);
        if (n > 0)
            got += static_cast<int>(n);
    }
    return nowMicros() - start;
}

// Blocks of all three alternate, so drift on the machine hits them alike.
std::vector<Row> exchangeOverhead(int blocks) {
    BenchPty pty;
    EchoPeer peer(pty.master(), 14, readReply);
    DevCommUsb line(pty.slavePath());
    DxComm dx(&line);
    std::vector<double> client, raw, burst;
    for (int b = 0; b < blocks; ++b) {
        for (int i = 0; i < 100; ++i) {
            double start = nowMicros();
            dx.dxl_read_word(1, 1, 38);
            client.push_back(nowMicros() - start);
        }
        for (int i = 0; i < 100; ++i)
            raw.push_back(rawExchange(line.ttyFd));
        for (int i = 0; i < 100; ++i)
            burst.push_back(rawBurstExchange(line.ttyFd));
    }
    double ours = median(client), base = median(raw), least = median(burst);
    std::string what = "dxl_read_word over a pty, instant peer (median of " +
                       std::to_string(client.size()) + ")";
    return {{what, format("%.1f us", ours), format("%.1f us raw", base), ours / base, "<= 1.3",
             ours <= 1.3 * base},
            {what, format("%.1f us", ours), format("%.1f us burst", least), ours / least,
             "<= 1.3", ours <= 1.3 * least}};
}

// One telemetry refresh as the panel runs it; returns the characters that
// crossed the line in it.
int refreshOnce(const char* path) {
    DevCommUsb line(path);
    DxComm dx(&line);
    int characters = 0;
    auto count = [&] {
        characters += static_cast<int>(strlen(dx.txBuffer) + strlen(dx.rxBuffer));
    };
    for (int id = 1; id <= 2; ++id) {
        dx.dxl_ping(1, id);
        count();
    }
    for (int id = 1; id <= 2; ++id) {
        dx.dxl_read_word(1, id, ax::PRESENT_SPEED), count();
        dx.dxl_read_word(1, id, ax::PRESENT_POSITION), count();
        dx.dxl_read_byte(1, id, ax::PRESENT_TEMPERATURE), count();
        dx.dxl_read_byte(1, id, ax::PRESENT_VOLTAGE), count();
    }
    return characters;
}

std::vector<Row> refreshAtLineSpeed(int runs) {
    SimProcess sim(GATEWAY_SIM_PATH, {"--pace"});
    if (sim.path().empty()) {
        fprintf(stderr, "servo-bench: gateway-sim did not start\n");
        return {};
    }
    std::vector<double> times;
    int characters = 0;
    for (int i = 0; i < runs; ++i) {
        double start = nowMicros();
        characters = refreshOnce(sim.path().c_str());
        times.push_back(nowMicros() - start);
    }
    double ours = median(times) / 1000, line = characters * characterMicros / 1000;
    return {{"telemetry refresh, gateway-sim --pace (" + std::to_string(characters) +
                 " chars, median of " + std::to_string(runs) + ")",
             format("%.2f ms", ours), format("%.2f ms line", line), ours / line, "<= 1.1",
             ours <= 1.1 * line}};
}

// Each read on a channel of its own, so that the time an exchange spends
// dropping an earlier one's late reply does not count here.
std::vector<double> timedOutReads(const char* path, int count) {
    QuietStderr quiet;
    std::vector<double> times;
    for (int i = 0; i < count; ++i) {
        DevCommUsb line(path);
        DxComm dx(&line);
        double start = nowMicros();
        dx.dxl_read_word(1, 1, 38);
        times.push_back((nowMicros() - start) / 1000);
    }
    return times;
}

Row deadlineRow(const std::string& what, const std::vector<double>& times) {
    double m = median(times), w = worst(times);
    return {what + ", median " + format("%.2f", m) + " ms, worst of " +
                std::to_string(times.size()),
            format("%.2f ms", w), "100 ms", w / 100, "<= 103 ms", w <= 103};
}

std::vector<Row> replyDeadline(int count) {
    std::vector<Row> rows;
    {
        BenchPty pty;
        rows.push_back(deadlineRow("silent gateway", timedOutReads(pty.slavePath(), count)));
    }
    {
        BenchPty pty;
        JunkFlood flood(pty.master());
        rows.push_back(
            deadlineRow("junk flood, no '%'", timedOutReads(pty.slavePath(), count)));
    }
    return rows;
}

// Ten exchanges that all time out, each after the one before has dropped
// whatever might still come.
Row silentRefresh(int runs) {
    BenchPty pty;
    QuietStderr quiet;
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        double start = nowMicros();
        refreshOnce(pty.slavePath());
        times.push_back((nowMicros() - start) / 1000);
    }
    double w = worst(times);
    return {"telemetry refresh, silent gateway (worst of " + std::to_string(runs) + ")",
            format("%.0f ms", w), "2000 ms", w / 2000, "<= 2000 ms", w <= 2000};
}

// How many of count reads, against a gateway whose every reply is lateMs
// after the deadline, showed a value that answered another request.
int wrongValues(int lateMs, bool split, int count) {
    BenchPty pty;
    // Split: the first half 30 ms before the deadline, the rest lateMs after it.
    LatePeer peer(pty.master(), 14, split ? 70 : 100 + lateMs, split ? 30 + lateMs : 0);
    DevCommUsb line(pty.slavePath());
    DxComm dx(&line);
    QuietStderr quiet;
    int wrong = 0;
    for (int i = 0; i < count; ++i) {
        int value = dx.dxl_read_word(1, 1, 38);
        wrong += value != -1 && value != i;
    }
    return wrong;
}

// The latest reply (ms after the deadline) up to which every entry shows its
// own value or -1: the last step of the sweep before a wrong value.
Row lateReplyBound(bool split, bool quick) {
    const int steps[] = {1, 25, 40, 50, 55, 60, 65, 70, 75, 80, 90, 100};
    int bound = 0;
    bool allHeld = true;
    for (int late : steps) {
        if (quick && late != 1 && late != 50 && late != 60 && late != 70)
            continue;
        if (wrongValues(late, split, quick ? 4 : 10) > 0) {
            allHeld = false;
            break;
        }
        bound = late;
    }
    return {std::string("late replies") + (split ? ", split across the deadline" : ", whole") +
                ": right value or -1 up to",
            (allHeld ? ">= " : "") + std::to_string(bound) + " ms late", "50 ms late",
            bound / 50.0, ">= 50 ms late", bound >= 50};
}

// A second program's channel on a line that this one keeps.
Row lockWait() {
    BenchPty pty;
    LineHolder holder(pty.slavePath(), 3000);
    if (!holder.holding())
        fprintf(stderr, "servo-bench: the line holder did not start\n");
    QuietStderr quiet;
    double start = nowMicros();
    DevCommUsb line(pty.slavePath());
    double waited = (nowMicros() - start) / 1000;
    bool busy = !line.isOpen();
    return {"line held by another program: \"line busy\" after", format("%.0f ms", waited),
            "2000 ms", waited / 2000, "2000..2100 ms",
            busy && waited >= 2000 && waited <= 2100};
}

// A frame's work beside a hundredth of that frame's own time on the line.
std::vector<Row> codec(int argc, char** argv) {
    std::vector<Row> rows;
    const double limitNs = 0.01 * 30 * characterMicros * 1000;
    for (const CodecFigure& f : runCodecBenchmarks(argc, argv))
        rows.push_back({"codec: " + f.name, format("%.0f ns", f.nanoseconds),
                        format("%.0f ns", limitNs), f.nanoseconds / limitNs,
                        "<= 1 (1% of 30 chars)", f.nanoseconds <= limitNs});
    return rows;
}

// servo-gateway on a paced 1 Mbps bus, beside what that bus takes at the least;
// its added latency is a READ_WORD's time less the 660 us of its packets and
// return delay on the bus.
std::vector<Row> gatewayOnBus(int refreshes, int count) {
    GatewayFigures f = measureGateway(refreshes, count, [](const char* path) { refreshOnce(path); });
    if (!f.ok)
        return {};
    double ratio = f.refreshMs / f.busLimitMs;
    double added = median(f.addedUs), sim = median(f.simUs);
    return {
        {"telemetry refresh via servo-gateway, bus at 1 Mbps (median of " +
             std::to_string(f.refreshes) + ")",
         format("%.2f ms", f.refreshMs), format("%.2f ms bus", f.busLimitMs), ratio, "<= 1.3",
         ratio <= 1.3},
        {"servo-gateway's added latency, median " + format("%.0f", added) + " us, worst of " +
             std::to_string(f.exchanges),
         format("%.0f us", worst(f.addedUs)),
         format("%.0f us sim", sim), added / sim, "median <= 1 ms", added <= 1000},
        {"the same READ_WORD on gateway-sim: median " + format("%.0f", sim) + " us, worst of " +
             std::to_string(f.simUs.size()),
         format("%.0f us", worst(f.simUs)), "-", -1, "-", true},
    };
}

// servo-gateway on a bus whose every status comes lateMs late: of `count`
// reads of four registers in turn, how many showed a value, how many a value
// not their register's, and the slowest reply the client saw.
struct LateFigures {
    int reads = 0;
    int values = 0;
    int wrong = 0;
    double worstMs = 0;
};

void lateStatusReads(double lateMs, int count, LateFigures& f) {
    bustest::BusPeer peer({lateMs, 0, false});
    SimProcess gateway(SERVO_GATEWAY_PATH, {"--bus", peer.path()});
    if (gateway.path().empty()) {
        fprintf(stderr, "servo-bench: servo-gateway did not start\n");
        f.wrong = -1;
        return;
    }
    DevCommUsb line(gateway.path().c_str());
    DxComm dx(&line);
    QuietStderr quiet;
    const int words[] = {ax::PRESENT_POSITION, ax::MOVING_SPEED}, bytes[] = {ax::PRESENT_TEMPERATURE,
                                                                              ax::PRESENT_VOLTAGE};
    for (int i = 0; i < count; ++i) {
        bool word = i % 4 < 2;
        int address = word ? words[i % 2] : bytes[i % 2];
        double start = nowMicros();
        int value = word ? dx.dxl_read_word(1, 1, address) : dx.dxl_read_byte(1, 1, address);
        f.worstMs = std::max(f.worstMs, (nowMicros() - start) / 1000);
        int own = word ? bustest::BusPeer::wordAt(1, address) : bustest::BusPeer::byteAt(1, address);
        ++f.reads;
        f.values += value != -1;
        f.wrong += value != -1 && value != own;
    }
}

// Every delay from 0 to 200 ms in steps of 5 (a few of them with --quick).
std::vector<Row> lateStatusSweep(bool quick) {
    LateFigures f;
    int delays = 0;
    for (int late = 0; late <= 200; late += 5) {
        if (quick && late != 0 && late != 10 && late != 20 && late != 50 && late != 120 &&
            late != 200)
            continue;
        lateStatusReads(late, quick ? 8 : 12, f);
        ++delays;
        if (f.wrong < 0)
            return {};
    }
    return {{"servo-gateway, statuses 0-200 ms late (" + std::to_string(delays) +
                 " delays): wrong values",
             std::to_string(f.wrong),
             "0 of " + std::to_string(f.reads), static_cast<double>(f.wrong) / f.reads, "0",
             f.wrong == 0},
            {"the same: slowest reply (" + std::to_string(f.values) + " of " +
                 std::to_string(f.reads) + " reads had a value)",
             format("%.1f ms", f.worstMs), "100 ms", f.worstMs / 100,
             "< 100 ms", f.worstMs < 100}};
}

Row lowLatencyRow() {
    return {"USB adapter low latency (TIOCSSERIAL ASYNC_LOW_LATENCY)", "n/a on a pty", "-", -1,
            "set while open", true};
}

void printTable(const std::vector<Row>& rows) {
    printf("| %-66s | %-14s | %-13s | %-5s | %-21s | %-4s |\n", "Figure", "Measured",
           "Baseline", "Ratio", "Target", "");
    printf("|%s|%s|%s|%s|%s|%s|\n", std::string(68, '-').c_str(), std::string(16, '-').c_str(),
           std::string(15, '-').c_str(), std::string(7, '-').c_str(),
           std::string(23, '-').c_str(), std::string(6, '-').c_str());
    for (const Row& r : rows) {
        std::string ratio = r.ratio < 0 ? "-" : format("%.2f", r.ratio);
        printf("| %-66s | %-14s | %-13s | %-5s | %-21s | %-4s |\n", r.figure.c_str(),
               r.measured.c_str(), r.reference.c_str(), ratio.c_str(), r.target.c_str(),
               r.ratio < 0 ? "-" : r.pass ? "PASS" : "MISS");
    }
}

}  // namespace

// --quick: fewer iterations, for a smoke run. Other arguments go to Google
// Benchmark (e.g. --benchmark_min_time=0.5).
int main(int argc, char** argv) {
    bool quick = argc > 1 && strcmp(argv[1], "--quick") == 0;
    if (quick) {
        argv[1] = argv[0];
        ++argv, --argc;
    }
    std::vector<Row> rows;
    for (const Row& r : exchangeOverhead(quick ? 5 : 30)) rows.push_back(r);
    for (const Row& r : refreshAtLineSpeed(quick ? 5 : 40)) rows.push_back(r);
    for (const Row& r : replyDeadline(quick ? 10 : 50)) rows.push_back(r);
    rows.push_back(silentRefresh(quick ? 1 : 5));
    rows.push_back(lateReplyBound(false, quick));
    rows.push_back(lateReplyBound(true, quick));
    rows.push_back(lockWait());
    for (const Row& r : gatewayOnBus(quick ? 5 : 40, quick ? 200 : 2000)) rows.push_back(r);
    for (const Row& r : lateStatusSweep(quick)) rows.push_back(r);
    for (const Row& r : codec(argc, argv)) rows.push_back(r);
    rows.push_back(lowLatencyRow());
    printTable(rows);
    bool allPass = std::all_of(rows.begin(), rows.end(), [](const Row& r) { return r.pass; });
    return allPass ? 0 : 1;
}
