// How the gain of many threads grows with the input's length: rec_pong's
// 1,201 frames repeated 1, 5 and 20 times (up to the 24,020-frame recording
// of long_recording_bench), each converted with -j 1 and with -j N in the
// same iteration. A run's start (the threads, their first buffers) and its
// end (the last frames, written one after the other) weigh on a short input
// and fade on a long one; what stays is the part of each frame left on one
// thread. Counters: "speedup", the wall time of -j 1 over that of -j N, and
// "cpu_ratio", the CPU time (user + system) of -j N over that of -j 1, which
// grows with work done twice or threads waking to find nothing; the two
// outputs must be the same bytes.
//
//   build/bench/length_scaling_bench                         (about 2 minutes on 15 cores)
//   build/bench/length_scaling_bench --benchmark_filter=x1/  (the corpus file alone)
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "bench/program_run.h"
#include "bench/recording_repeat.h"

namespace fs = std::filesystem;

namespace {

// The repeated inputs, written once for the whole run and removed at its end.
class repeated_inputs {
public:
    repeated_inputs() : folder_(fs::temp_directory_path() / ("length_scaling_bench." + std::to_string(getpid())))
    {
        fs::create_directories(folder_);
    }
    ~repeated_inputs()
    {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    repeated_inputs(const repeated_inputs&) = delete;
    repeated_inputs& operator=(const repeated_inputs&) = delete;

    // rec_pong's frames `copies` times; empty when the corpus file is not
    // there or not laid out as expected.
    std::string path(int copies, uint32_t& frames)
    {
        const auto known = made_.find(copies);
        if (known != made_.end()) {
            frames = known->second.second;
            return known->second.first;
        }
        const std::string source = file_bytes(std::string(CORPUS_DIR) + "/rec_pong.mng");
        const recording_repeat::bytes file(source.begin(), source.end());
        // Appended rather than added up: g++ 12 at -O3 warns of an overlap in
        // "x" + std::to_string(...) that cannot happen (-Wrestrict), and
        // warnings are errors.
        std::string name = "x";
        name += std::to_string(copies);
        name += ".mng";
        const std::string out = (folder_ / name).string();
        frames = recording_repeat::frames_repeated(file, copies, out);
        if (frames == 0)
            return {};
        made_[copies] = {out, frames};
        return out;
    }

    fs::path folder() const { return folder_; }

private:
    fs::path folder_;
    std::map<int, std::pair<std::string, uint32_t>> made_;
};

repeated_inputs& inputs()
{
    static repeated_inputs made;
    return made;
}

// state.range(0): the copies of rec_pong; state.range(1): N.
void length_scaling(benchmark::State& state, const std::vector<std::string>& options)
{
    uint32_t frames = 0;
    const std::string input = inputs().path(int(state.range(0)), frames);
    if (input.empty()) {
        state.SkipWithError("rec_pong.mng not present or not laid out as expected");
        return;
    }
    const std::string output_one = (inputs().folder() / "out.j1.mng").string();
    const std::string output_many = (inputs().folder() / "out.jN.mng").string();
    double one = 0;
    double many = 0;
    double one_cpu = 0;
    double many_cpu = 0;
    for (auto _ : state) {
        const thread_pair pair =
            thread_pair_run(input, options, std::to_string(state.range(1)), output_one, output_many);
        state.SetIterationTime(pair.many.seconds);
        one += pair.one.seconds;
        many += pair.many.seconds;
        one_cpu += pair.one.cpu_seconds;
        many_cpu += pair.many.cpu_seconds;
        if (!pair.same) {
            state.SkipWithError("-j N wrote other bytes than -j 1");
            return;
        }
    }
    const double runs = double(state.iterations());
    state.counters["frames"] = frames;
    state.counters["j1_s"] = one / runs;
    state.counters["jN_s"] = many / runs;
    state.counters["speedup"] = many > 0 ? one / many : 0;
    state.counters["cpu_ratio"] = one_cpu > 0 ? many_cpu / one_cpu : 0;
}

#define LENGTH_SCALING(name, ...)                                                    \
    void name(benchmark::State& state) { length_scaling(state, {__VA_ARGS__}); } \
    BENCHMARK(name)                                                                  \
        ->Iterations(1)                                                              \
        ->UseManualTime()                                                            \
        ->Unit(benchmark::kSecond)                                                   \
        ->ArgNames({"x", "j"})                                                       \
        ->ArgsProduct({{1, 5, 20}, {15}})

// The colour work alone, and with the scroll search's analysis pass before it
// (long_recording_bench's second run).
LENGTH_SCALING(rec_pong_r, "-r");
LENGTH_SCALING(rec_pong_s4x4_r, "-s", "4x4", "-r");

}  // namespace
