// Whole animpress runs on N threads against -j 1, both measured in the same
// iteration, on corpus files and on the project's generated items: the
// counter "speedup" is the wall-time ratio (-j 1 / -j N), "cpu_ratio" the
// CPU time (user + system) of -j N over that of -j 1, so work done twice
// shows as well as work left on one thread. Also the peak resident memory of
// each run, which must not grow with the frame count. Runs the built
// program, as a user does; the two outputs must be the same bytes.
//
//   build/bench/thread_scaling_bench --benchmark_filter=/15/            (the table in docs/design.md)
//   build/bench/thread_scaling_bench --benchmark_filter=/15/ --benchmark_repetitions=2
//   build/bench/thread_scaling_bench --benchmark_filter='generated/'
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/program_run.h"

namespace fs = std::filesystem;

namespace {

void scaling(benchmark::State& state, const std::string& input, const std::vector<std::string>& options)
{
    if (!fs::exists(input)) {
        state.SkipWithError("input not present");
        return;
    }
    const fs::path stem = fs::temp_directory_path() / ("thread_scaling_bench." + std::to_string(getpid()));
    const std::string output_one = stem.string() + ".j1.mng";
    const std::string output_many = stem.string() + ".jN.mng";
    const std::string threads = std::to_string(state.range(0));
    double one = 0;
    double many = 0;
    double one_cpu = 0;
    double many_cpu = 0;
    long one_kb = 0;
    long many_kb = 0;
    bool same = true;
    for (auto _ : state) {
        const thread_pair pair = thread_pair_run(input, options, threads, output_one, output_many);
        state.SetIterationTime(pair.many.seconds);
        one += pair.one.seconds;
        many += pair.many.seconds;
        one_cpu += pair.one.cpu_seconds;
        many_cpu += pair.many.cpu_seconds;
        one_kb = std::max(one_kb, pair.one.peak_kb);
        many_kb = std::max(many_kb, pair.many.peak_kb);
        same = same && pair.same;
    }
    fs::remove(output_one);
    fs::remove(output_many);
    if (!same) {
        state.SkipWithError("the output of -j N differs from that of -j 1");
        return;
    }
    const double runs = double(state.iterations());
    state.counters["j1_s"] = one / runs;
    state.counters["jN_s"] = many / runs;
    state.counters["speedup"] = many > 0 ? one / many : 0;
    state.counters["j1_cpu_s"] = one_cpu / runs;
    state.counters["jN_cpu_s"] = many_cpu / runs;
    state.counters["cpu_ratio"] = one_cpu > 0 ? many_cpu / one_cpu : 0;
    state.counters["j1_peak_MB"] = double(one_kb) / 1024.0;
    state.counters["jN_peak_MB"] = double(many_kb) / 1024.0;
}

benchmark::internal::Benchmark* scaling_register(const std::string& name, const std::string& input,
                                                 const std::vector<std::string>& options)
{
    return benchmark::RegisterBenchmark(name.c_str(),
                                        [input, options](benchmark::State& state) { scaling(state, input, options); })
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kSecond);
}

void corpus_register(const std::string& name, const std::string& file, const std::vector<std::string>& options,
                     const std::vector<int64_t>& threads)
{
    benchmark::internal::Benchmark* b = scaling_register(name, std::string(CORPUS_DIR) + "/" + file, options);
    for (const int64_t n : threads)
        b->Arg(n);
}

// Runs the generator into `folder`; false when it cannot.
bool items_generate(const std::string& folder)
{
    std::vector<char*> argv = {const_cast<char*>(GENERATED_ITEMS_BIN), const_cast<char*>(folder.c_str()), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    const std::vector<int64_t> all = {2, 8, 15};
    // -z takes 2 to 100 s on one thread here, so it is measured at 8 and 15 only.
    const std::vector<int64_t> wide = {8, 15};
    corpus_register("testsrc2_rgb_640_z", "testsrc2_rgb_640.mng", {"-z"}, wide);
    corpus_register("rec_pong_z", "rec_pong.mng", {"-z"}, wide);
    corpus_register("rec_pongd_z_r", "rec_pongd.mng", {"-z", "-r"}, wide);
    corpus_register("pan_mixed_rgb_s8x8", "pan_mixed_rgb.mng", {"-s", "8x8"}, all);
    corpus_register("rec_pong_r", "rec_pong.mng", {"-r"}, all);
    corpus_register("mandelbrot_rgb", "mandelbrot_rgb.mng", {}, all);
    corpus_register("testsrc2_rgb_640", "testsrc2_rgb_640.mng", {}, all);
    corpus_register("life_rgb_r", "life_rgb.mng", {"-r"}, all);
    // A recorder's own file through the tolerant reader, whose frames decode ahead too.
    corpus_register("rec_pong_raw_a_r", "rec_pong.raw.mng", {"-a", "-r"}, all);
    corpus_register("pan_mixed_rgb_z", "pan_mixed_rgb.mng", {"-z"}, wide);
    corpus_register("life_rgb_z", "life_rgb.mng", {"-z"}, wide);

    // Every item the generator writes, under -z: the content classes -z must
    // handle well, whichever the generator holds by now.
    const fs::path folder = fs::temp_directory_path() / ("thread_scaling_bench." + std::to_string(getpid()) + ".items");
    fs::create_directories(folder);
    if (!items_generate(folder.string())) {
        std::fprintf(stderr, "thread_scaling_bench: %s could not write the generated items\n", GENERATED_ITEMS_BIN);
        fs::remove_all(folder);
        return 1;
    }
    std::vector<fs::path> items;
    for (const fs::directory_entry& e : fs::directory_iterator(folder))
        if (e.path().extension() == ".mng")
            items.push_back(e.path());
    std::sort(items.begin(), items.end());
    for (const fs::path& item : items)
        scaling_register("generated/" + item.stem().string() + "_z", item.string(), {"-z"})->Arg(8)->Arg(15);

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    fs::remove_all(folder);
    return 0;
}
