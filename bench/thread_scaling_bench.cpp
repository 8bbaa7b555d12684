// Wall time of whole animpress runs on N threads against -j 1, both measured
// in the same iteration, on corpus files: the counter "speedup" is the ratio.
// Also the peak resident memory of each run, which must not grow with the
// frame count. Runs the built program, as a user does.
//
//   build/bench/thread_scaling_bench --benchmark_filter='/8$'
//   build/bench/thread_scaling_bench --benchmark_filter='_r/|_s8x8|mandelbrot|testsrc2' --benchmark_repetitions=3
//   (the runs without -z, three times each)
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "bench/program_run.h"

namespace {

void scaling(benchmark::State& state, const std::string& file, const std::vector<std::string>& options)
{
    const std::string input = std::string(CORPUS_DIR) + "/" + file;
    if (!std::filesystem::exists(input)) {
        state.SkipWithError("corpus not present");
        return;
    }
    const std::string output =
        (std::filesystem::temp_directory_path() / ("thread_scaling_bench." + std::to_string(getpid()) + ".mng"))
            .string();
    const std::string threads = std::to_string(state.range(0));
    const auto command = [&](const std::string& j) {
        std::vector<std::string> args = {ANIMPRESS_BIN, "-j", j};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back(input);
        args.push_back(output);
        return args;
    };
    double one = 0;
    double many = 0;
    long one_kb = 0;
    long many_kb = 0;
    for (auto _ : state) {
        const program_measure reference = program_run(command("1"));
        const program_measure measured = program_run(command(threads));
        state.SetIterationTime(measured.seconds);
        one += reference.seconds;
        many += measured.seconds;
        one_kb = std::max(one_kb, reference.peak_kb);
        many_kb = std::max(many_kb, measured.peak_kb);
    }
    std::filesystem::remove(output);
    state.counters["j1_s"] = one / double(state.iterations());
    state.counters["jN_s"] = many / double(state.iterations());
    state.counters["speedup"] = many > 0 ? one / many : 0;
    state.counters["j1_peak_MB"] = double(one_kb) / 1024.0;
    state.counters["jN_peak_MB"] = double(many_kb) / 1024.0;
}

#define SCALING(name, file, ...)                                                \
    void name(benchmark::State& state) { scaling(state, file, {__VA_ARGS__}); } \
    BENCHMARK(name)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond)

// -z takes 4 to 40 s on one thread here, so it is measured at 8 and 15 only.
SCALING(mandelbrot_rgb, "mandelbrot_rgb.mng")->Arg(2)->Arg(8)->Arg(15);
SCALING(testsrc2_rgb_640, "testsrc2_rgb_640.mng")->Arg(2)->Arg(8)->Arg(15);
SCALING(life_rgb_r, "life_rgb.mng", "-r")->Arg(2)->Arg(8)->Arg(15);
SCALING(rec_pong_r, "rec_pong.mng", "-r")->Arg(2)->Arg(8)->Arg(15);
SCALING(pan_mixed_rgb_s8x8, "pan_mixed_rgb.mng", "-s", "8x8")->Arg(2)->Arg(8)->Arg(15);
// A recorder's own file through the tolerant reader, whose frames decode ahead too.
SCALING(rec_pong_raw_a_r, "rec_pong.raw.mng", "-a", "-r")->Arg(2)->Arg(8)->Arg(15);
SCALING(pan_mixed_rgb_z, "pan_mixed_rgb.mng", "-z")->Arg(8)->Arg(15);
// A recording, whose boxes -z shows again from stored objects.
SCALING(rec_pong_z, "rec_pong.mng", "-z")->Arg(8)->Arg(15);
SCALING(life_rgb_z, "life_rgb.mng", "-z")->Arg(8)->Arg(15);

}  // namespace
