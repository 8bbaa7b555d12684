// The two compressions of a delta frame (differences and replacement of the
// changed box), placed as the program places every later frame on one thread
// (compared, committed, deflated and written), reported in frame bytes per second, against a plain compress2
// of the same box at the same level as the reference measured in the same run.
// Cases: a 640x480 RGB frame whose box is the whole frame (every pixel of a
// gradient moved one step), and one whose box is a 64x48 sprite.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "animpress/encode/frame_place.h"
#include "common/file_closer.h"

namespace {

constexpr uint32_t width = 640;
constexpr uint32_t height = 480;
constexpr size_t row_bytes = size_t(width) * 3;

std::vector<uint8_t> gradient(uint32_t phase)
{
    std::vector<uint8_t> pixels(row_bytes * height);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            uint8_t* p = &pixels[y * row_bytes + x * 3];
            p[0] = uint8_t(x + phase);
            p[1] = uint8_t(y * 2 + phase);
            p[2] = uint8_t((x ^ y) + phase);
        }
    return pixels;
}

// The second frame: the whole gradient moved on a step, or the first frame
// with a 64x48 sprite drawn on it.
std::vector<uint8_t> second_frame(const std::vector<uint8_t>& first, bool whole)
{
    if (whole)
        return gradient(1);
    std::vector<uint8_t> pixels = first;
    for (uint32_t y = 200; y < 248; ++y)
        for (uint32_t x = 300; x < 364; ++x)
            pixels[y * row_bytes + x * 3] = uint8_t(x * y);
    return pixels;
}

void bm_delta_frame(benchmark::State& bench)
{
    const bool whole = bench.range(0) != 0;
    const std::vector<uint8_t> first = gradient(0);
    const std::vector<uint8_t> second = second_frame(first, whole);
    std::unique_ptr<std::FILE, file_closer> out(std::fopen("/dev/null", "wb"));
    encoder_state key;
    key.width = width;
    key.height = height;
    key.first_frame_pending = 1;
    uint64_t written = 0;
    frame_place(key, out.get(), written, width, height, 3, first.data(), row_bytes, nullptr, 0, 0, 0);
    for (auto _ : bench) {
        encoder_state state = key;
        benchmark::DoNotOptimize(
            frame_place(state, out.get(), written, width, height, 3, second.data(), row_bytes, nullptr, 0, 0, 0));
    }
    bench.SetBytesProcessed(int64_t(bench.iterations()) * int64_t(second.size()));
}
BENCHMARK(bm_delta_frame)->ArgName("whole")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Reference: one compress2 of the frame's rows (filter byte 0 each) at level 6.
void bm_compress2_frame(benchmark::State& bench)
{
    const std::vector<uint8_t> frame = gradient(1);
    std::vector<uint8_t> packed;
    for (uint32_t y = 0; y < height; ++y) {
        packed.push_back(0);
        packed.insert(packed.end(), frame.begin() + long(y * row_bytes), frame.begin() + long((y + 1) * row_bytes));
    }
    std::vector<uint8_t> out(compressBound(uLong(packed.size())));
    for (auto _ : bench) {
        uLongf length = uLongf(out.size());
        benchmark::DoNotOptimize(compress2(out.data(), &length, packed.data(), uLong(packed.size()), 6));
    }
    bench.SetBytesProcessed(int64_t(bench.iterations()) * int64_t(frame.size()));
}
BENCHMARK(bm_compress2_frame)->Unit(benchmark::kMillisecond);

}  // namespace
