// The tolerant reader (-a) against the strict reader on a file both take, the
// screen recording rec_pong.mng (1201 frames of 1552 x 240 RGB): a whole
// conversion each way, run in turns within one benchmark so that both see the
// same machine, and the reading alone (every frame decoded, nothing encoded).
// Then the recorder's own files, which only -a takes, against the strict
// reader on their wrapped copies: rec_pongd's raw file lays 1200 frames of
// 756 x 240 over a first one of 454 x 262, on a canvas of 756 x 262.
// ratio = time with -a / time without; the target for the whole run is 1.2.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "animpress/decode/any_input.h"
#include "animpress/decode/frame_decode.h"
#include "animpress/run_flow.h"
#include "common/chunk_stream.h"
#include "common/file_closer.h"
#include "common/type_codes.h"

namespace {

const std::string input = std::string(CORPUS_DIR) + "/rec_pong.mng";

// The progress lines would flood the benchmark's own output.
class quiet_stdout {
public:
    quiet_stdout()
    {
        std::fflush(stdout);
        saved_ = dup(1);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        close(null);
    }
    ~quiet_stdout()
    {
        std::fflush(stdout);
        dup2(saved_, 1);
        close(saved_);
    }

private:
    int saved_;
};

double seconds_of(bool any, const std::string& output, const std::string& from = input)
{
    run_options options;
    options.any = any;
    const auto start = std::chrono::steady_clock::now();
    {
        quiet_stdout quiet;
        if (run_conversion(options, from, output, nullptr) != 0)
            std::abort();
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void whole_run_any_against_strict(benchmark::State& state)
{
    if (!std::filesystem::exists(input)) {
        state.SkipWithError("the corpus is not beside the project");
        return;
    }
    const std::string output = (std::filesystem::temp_directory_path() /
                                ("any_input_bench." + std::to_string(getpid()) + ".mng")).string();
    double strict = 0, any = 0;
    for (auto _ : state) {
        const double s = seconds_of(false, output);
        const double a = seconds_of(true, output);
        strict += s;
        any += a;
        state.SetIterationTime(a);
    }
    std::remove(output.c_str());
    state.counters["strict_s"] = strict / double(state.iterations());
    state.counters["any_s"] = any / double(state.iterations());
    state.counters["ratio"] = any / strict;
}

// Every frame of the file decoded by one reader; the time of the reading alone.
double read_seconds(bool any)
{
    std::unique_ptr<std::FILE, file_closer> in(std::fopen(input.c_str(), "rb"));
    const auto start = std::chrono::steady_clock::now();
    any_input reader;
    if (any && any_input_scan(reader, in.get()) != 0)
        std::abort();
    if (signature_read(in.get()) != 0)
        std::abort();
    frame_image image;
    std::vector<uint8_t> data;
    for (;;) {
        uint32_t type = 0;
        if (chunk_read(in.get(), data, type) != 0)
            std::abort();
        if (type == type_mend)
            break;
        if (type == type_mhdr) {
            std::array<uint8_t, mhdr_layout::length> mhdr{};
            if ((any && any_mhdr_normalise(reader, data.data(), uint32_t(data.size()), mhdr) != 0) ||
                mhdr_check(image, any ? mhdr.data() : data.data(), uint32_t(data.size())) != 0)
                std::abort();
        } else if (type == type_ihdr) {
            const int read = any ? any_frame_read(reader, image, in.get(), data.data(), uint32_t(data.size()))
                                 : frame_decode(image, in.get(), data.data(), uint32_t(data.size()));
            if (read != 0)
                std::abort();
            benchmark::DoNotOptimize(image.pixels.data());
        }
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void reading_any_against_strict(benchmark::State& state)
{
    if (!std::filesystem::exists(input)) {
        state.SkipWithError("the corpus is not beside the project");
        return;
    }
    double strict = 0, any = 0;
    for (auto _ : state) {
        const double s = read_seconds(false);
        const double a = read_seconds(true);
        strict += s;
        any += a;
        state.SetIterationTime(a);
    }
    state.counters["strict_s"] = strict / double(state.iterations());
    state.counters["any_s"] = any / double(state.iterations());
    state.counters["ratio"] = any / strict;
}

// The recorder's file (rec_<name>.raw.mng) under -a against its wrapped copy
// (rec_<name>.mng) without.
const char* const recordings[] = {"pong", "pongd", "breakout"};

void raw_file_any_against_wrapped_strict(benchmark::State& state)
{
    const std::string name = recordings[state.range(0)];
    const std::string raw = std::string(CORPUS_DIR) + "/rec_" + name + ".raw.mng";
    const std::string wrapped = std::string(CORPUS_DIR) + "/rec_" + name + ".mng";
    state.SetLabel(name);
    if (!std::filesystem::exists(raw) || !std::filesystem::exists(wrapped)) {
        state.SkipWithError("the corpus is not beside the project");
        return;
    }
    const std::string output = (std::filesystem::temp_directory_path() /
                                ("any_input_bench." + std::to_string(getpid()) + ".mng")).string();
    double strict = 0, any = 0;
    for (auto _ : state) {
        const double s = seconds_of(false, output, wrapped);
        const double a = seconds_of(true, output, raw);
        strict += s;
        any += a;
        state.SetIterationTime(a);
    }
    std::remove(output.c_str());
    state.counters["strict_s"] = strict / double(state.iterations());
    state.counters["any_s"] = any / double(state.iterations());
    state.counters["ratio"] = any / strict;
}

}  // namespace

BENCHMARK(raw_file_any_against_wrapped_strict)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseManualTime()
    ->Iterations(10);
BENCHMARK(whole_run_any_against_strict)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(reading_any_against_strict)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
