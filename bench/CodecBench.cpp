/*
 * Times DxComm's request building and reply decoding and returns one figure per reported run. Each
 * benchmark sets up a DxComm on a channel that answers from memory, then loops over one call. The
 * entry point registers the benchmarks, runs them through a reporter that gathers names and times,
 * and returns the gathered list. The list is made before the reporter, which holds a reference to
 * it.
 */
#include "CodecBench.h"

#include <benchmark/benchmark.h>

#include <cstring>

#include "DxComm.h"

namespace {

// Hands back a fixed reply at once, so only the client's own work is timed.
class CannedChannel : public DevComm {
public:
    explicit CannedChannel(const char* reply) : reply_(reply) {}
    int openChannel() override { return 0; }
    bool isOpen() const override { return true; }
    const LineLoss* lineLoss() const override { return nullptr; }
    void closeChannel() override {}
    Exchange exchange(const char*, char* reply, int) override {
        // The caller's buffer needs room for the reply and its null: 17 bytes for wordReply.
        std::strcpy(reply, reply_);
        return Exchange::REPLY;
    }

private:
    const char* reply_;
};

// The bytes add up to 0x0B, and F5 is 0x100 - 0x0B. The value comes low byte first: 00 02 is 512.
const char wordReply[] = "%050103000002&F5";

void readWordFrame(benchmark::State& state) {
    CannedChannel channel(wordReply);
    DxComm dx(&channel);
    for (auto _ : state)
        benchmark::DoNotOptimize(dx.dxl_read_word(1, 1, 38));
}

void buildWriteWordFrame(benchmark::State& state) {
    CannedChannel channel("%06010100&F8");
    DxComm dx(&channel);
    int value = 0;
    for (auto _ : state) {
        // The mask keeps the value in 0..1023 and changes it on each pass: after 1023 comes 0.
        dx.dxl_write_word(1, 1, 30, value++ & 1023);
        benchmark::DoNotOptimize(dx.txBuffer);
    }
}

void decodeWordReply(benchmark::State& state) {
    CannedChannel channel(wordReply);
    DxComm dx(&channel);
    // Filled once, before the timed loop, so the copy is not part of the figure.
    std::strcpy(dx.rxBuffer, wordReply);
    for (auto _ : state)
        benchmark::DoNotOptimize(dx.getDataFromRxPacket());
}

// Keeps each result instead of printing it; the caller prints one table.
class Collector : public benchmark::BenchmarkReporter {
public:
    explicit Collector(std::vector<CodecFigure>& figures) : figures_(figures) {}
    bool ReportContext(const Context&) override { return true; }
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            figures_.push_back({run.benchmark_name(), run.GetAdjustedRealTime()});
    }

private:
    std::vector<CodecFigure>& figures_;
};

}  // namespace

std::vector<CodecFigure> runCodecBenchmarks(int argc, char** argv) {
    // The unit must stay nanoseconds: GetAdjustedRealTime reports in the run's own unit, and
    // Collector stores the number unconverted.
    benchmark::RegisterBenchmark("read word: build + decode", readWordFrame)
        ->Unit(benchmark::kNanosecond);
    benchmark::RegisterBenchmark("write word: build", buildWriteWordFrame)
        ->Unit(benchmark::kNanosecond);
    benchmark::RegisterBenchmark("reply decode", decodeWordReply)
        ->Unit(benchmark::kNanosecond);
    benchmark::Initialize(&argc, argv);
    std::vector<CodecFigure> figures;
    Collector collector(figures);
    benchmark::RunSpecifiedBenchmarks(&collector);
    benchmark::Shutdown();
    return figures;
}
