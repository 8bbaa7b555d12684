// A whole run of animpress with -s 8x8 against one without, on a generated
// 640 x 480 animation that pans across a landscape: the analysis pass should
// cost well under half again the time of the conversion.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <zlib.h>

#include "animpress/run_flow.h"
#include "common/byte_order.h"
#include "common/chunk_stream.h"
#include "common/type_codes.h"

namespace {

constexpr uint32_t width = 640;
constexpr uint32_t height = 480;
constexpr int frames = 40;

// Sky, two hill layers and grain: smooth areas and edges, as a game or a panned
// photograph has. The view moves 3 pixels right per frame and 1 down every 4th.
uint8_t scene(int64_t x, int64_t y, int channel, uint32_t noise)
{
    // Rows count downwards, so a hill fills everything below its curve. At x = 0 the curves lie at
    // 300 and about 418.5: y = 310 falls in the far hill and y = 430 in the near one, which is
    // tested first because it hides the far one.
    const double hill1 = 300 + 60 * std::sin(double(x) / 83.0) + 25 * std::sin(double(x) / 21.0);
    const double hill2 = 380 + 40 * std::sin(double(x) / 47.0 + 1.3);
    int v;
    if (double(y) > hill2)
        v = 60 + channel * 30 + int((x * 7 + y * 13) % 23);
    else if (double(y) > hill1)
        v = 90 + channel * 20 + int((x / 5 + y / 3) % 9) * 4;
    else
        v = 150 + channel * 25 + int(y / 6);
    // Roughly one pixel in 13 is raised by 0 to 6; a noise of 26 adds 5. The caller passes one
    // noise value for all three channels, so the grain hits whole pixels.
    if (noise % 13 == 0)
        v += int(noise % 7);
    return uint8_t(v);
}

void put_chunk(std::FILE* out, uint32_t type, const std::vector<uint8_t>& data)
{
    uint64_t written = 0;
    if (chunk_write(out, written, type, data) != 0)
        std::abort();
}

std::string make_animation()
{
    static const std::string path =
        (std::filesystem::temp_directory_path() / ("scroll_run_bench." + std::to_string(getpid()) + ".mng")).string();
    // The path is static so that this captureless handler can reach it. It is built before the
    // handler is registered, so at exit the handler runs before the string is destroyed. The
    // ".out" suffix must match the one in whole_run.
    std::atexit([] {
        std::remove(path.c_str());
        std::remove((path + ".out").c_str());
    });
    std::FILE* out = std::fopen(path.c_str(), "wb");
    uint64_t written = 0;
    signature_write(out, written);
    std::vector<uint8_t> mhdr(28, 0);
    be_write32(mhdr.data(), width);
    be_write32(mhdr.data() + 4, height);
    be_write32(mhdr.data() + 8, 30);
    be_write32(mhdr.data() + 24, 65);
    put_chunk(out, type_mhdr, mhdr);
    std::mt19937 random(3);
    for (int k = 0; k < frames; ++k) {
        std::vector<uint8_t> ihdr(13, 0);
        be_write32(ihdr.data(), width);
        be_write32(ihdr.data() + 4, height);
        // Eight bits per sample and colour type 2 (RGB) fix the row layout below: one filter byte,
        // then 3 * width samples.
        ihdr[8] = 8;
        ihdr[9] = 2;
        put_chunk(out, type_ihdr, ihdr);
        std::vector<uint8_t> raw;
        raw.reserve(size_t(height) * (3 * width + 1));
        // Colour and grain both depend on scene position, so overlapping parts of successive
        // frames are identical: x = 10 in frame 1 and x = 13 in frame 0 both sample scene column
        // 13.
        for (uint32_t y = 0; y < height; ++y) {
            raw.push_back(0);
            for (uint32_t x = 0; x < width; ++x)
                for (int c = 0; c < 3; ++c)
                    raw.push_back(scene(int64_t(x) + 3 * k, int64_t(y) + k / 4, c,
                                        uint32_t((x + 3 * uint32_t(k)) * 2654435761u ^ (y + uint32_t(k) / 4) * 40503u) >> 7));
        }
        uLongf size = compressBound(uLong(raw.size()));
        std::vector<uint8_t> idat(size);
        compress2(idat.data(), &size, raw.data(), uLong(raw.size()), 6);
        idat.resize(size);
        put_chunk(out, type_idat, idat);
        put_chunk(out, type_iend, {});
    }
    put_chunk(out, type_mend, {});
    std::fclose(out);
    return path;
}

const std::string& animation()
{
    // The file is generated on the first call and shared by the benchmarks; whole_run asks for it
    // ahead of its timed loop.
    static const std::string path = make_animation();
    return path;
}

// The progress lines would flood the benchmark's own output.
class quiet_stdout {
public:
    quiet_stdout()
    {
        // Text already buffered must leave before descriptor 1 is redirected, or it would be lost
        // in /dev/null.
        std::fflush(stdout);
        saved_ = dup(1);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        close(null);
    }
    ~quiet_stdout()
    {
        // Flushed while descriptor 1 still leads to /dev/null; otherwise buffered progress lines
        // would appear in the restored output.
        std::fflush(stdout);
        dup2(saved_, 1);
        close(saved_);
    }

private:
    int saved_;
};

void whole_run(benchmark::State& state, bool scroll)
{
    const std::string& input = animation();
    const std::string output = input + ".out";
    run_options options;
    options.scroll = scroll;
    options.scroll_x = options.scroll_y = scroll ? 8 : 0;
    for (auto _ : state) {
        quiet_stdout quiet;
        scroll_plan plan;
        // The analysis has to come first, since the conversion takes the plan it fills; a plain
        // run passes null instead.
        if (scroll && run_analysis(options, input, plan) != 0)
            std::abort();
        if (run_conversion(options, input, output, scroll ? &plan : nullptr) != 0)
            std::abort();
    }
    state.counters["frames"] = frames;
    state.counters["output_bytes"] = double(std::filesystem::file_size(output));
}

void run_plain(benchmark::State& state)
{
    whole_run(state, false);
}

void run_scroll_8x8(benchmark::State& state)
{
    whole_run(state, true);
}

// The first pass alone: decoding plus 289 searches per frame.
void run_analysis_8x8(benchmark::State& state)
{
    run_options options;
    options.scroll = true;
    // A reach of 8 either way gives 17 * 17 = 289 displacements.
    options.scroll_x = options.scroll_y = 8;
    for (auto _ : state) {
        quiet_stdout quiet;
        scroll_plan plan;
        if (run_analysis(options, animation(), plan) != 0)
            std::abort();
    }
}

}  // namespace

// Wall time is reported because the default CPU time covers just the benchmark's own thread and
// would miss work handed to others.
BENCHMARK(run_plain)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(run_scroll_8x8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(run_analysis_8x8)->Unit(benchmark::kMillisecond)->UseRealTime();
