// The frame codec alone, under Google Benchmark: building a request and
// decoding its reply, with no line in between.
#ifndef SERVO_BENCH_CODECBENCH_H
#define SERVO_BENCH_CODECBENCH_H

#include <string>
#include <vector>

struct CodecFigure {
    std::string name;
    double nanoseconds;  // per frame
};

std::vector<CodecFigure> runCodecBenchmarks(int argc, char** argv);

#endif
