// An hour-long recording in small: twenty copies of rec_pong's 1201 frames in
// one MNG (24,020 frames, 46 MB), converted by the built program against one
// copy in the same iteration. Time per frame must stay what one copy takes
// (time proportional to the frames) and the peak memory must not grow with
// them. The files live in a temporary folder, removed afterwards.
//
//   build/bench/long_recording_bench            (about 10 minutes)
//   build/bench/long_recording_bench --benchmark_filter=default
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/program_run.h"
#include "bench/recording_repeat.h"

namespace fs = std::filesystem;

namespace {

constexpr int copies = 20;

using recording_repeat::bytes;
using recording_repeat::frames_repeated;

struct long_inputs {
    fs::path folder;
    std::string one;
    std::string twenty;
    uint32_t one_frames = 0;
    uint32_t twenty_frames = 0;
    bool ok = false;

    long_inputs()
    {
        std::ifstream in(std::string(CORPUS_DIR) + "/rec_pong.mng", std::ios::binary);
        const bytes file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        folder = fs::temp_directory_path() / ("long_recording_bench." + std::to_string(getpid()));
        fs::create_directories(folder);
        one = (folder / "one.mng").string();
        twenty = (folder / "twenty.mng").string();
        one_frames = frames_repeated(file, 1, one);
        twenty_frames = frames_repeated(file, copies, twenty);
        ok = one_frames != 0 && twenty_frames == one_frames * copies;
    }
    ~long_inputs()
    {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
};

const long_inputs& inputs()
{
    static const long_inputs made;
    return made;
}

// state.range(0): the thread count, 0 for animpress's default (every core
// this process may use).
void long_recording(benchmark::State& state, const std::vector<std::string>& options)
{
    const long_inputs& in = inputs();
    if (!in.ok) {
        state.SkipWithError("rec_pong.mng not present or not laid out as expected");
        return;
    }
    const std::string output = (in.folder / "out.mng").string();
    const auto command = [&](const std::string& input) {
        std::vector<std::string> args = {ANIMPRESS_BIN};
        if (state.range(0) != 0)
            args.insert(args.end(), {"-j", std::to_string(state.range(0))});
        args.insert(args.end(), options.begin(), options.end());
        args.push_back(input);
        args.push_back(output);
        return args;
    };
    program_measure one;
    program_measure twenty;
    for (auto _ : state) {
        one = program_run(command(in.one));
        twenty = program_run(command(in.twenty));
        state.SetIterationTime(twenty.seconds);
    }
    const double one_ms = one.seconds * 1e3 / in.one_frames;
    const double twenty_ms = twenty.seconds * 1e3 / in.twenty_frames;
    state.counters["frames"] = in.twenty_frames;
    state.counters["one_ms_per_frame"] = one_ms;
    state.counters["twenty_ms_per_frame"] = twenty_ms;
    state.counters["per_frame_ratio"] = one_ms > 0 ? twenty_ms / one_ms : 0;
    state.counters["one_peak_MB"] = double(one.peak_kb) / 1024.0;
    state.counters["twenty_peak_MB"] = double(twenty.peak_kb) / 1024.0;
}

#define LONG_RECORDING(name, ...)                                                  \
    void name(benchmark::State& state) { long_recording(state, {__VA_ARGS__}); } \
    BENCHMARK(name)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond)->ArgName("j")->Arg(1)->Arg(0)

LONG_RECORDING(rec_pong_x20_default);
LONG_RECORDING(rec_pong_x20_s4x4_r, "-s", "4x4", "-r");

}  // namespace
