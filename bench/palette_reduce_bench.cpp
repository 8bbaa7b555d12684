// Palette reduction of a 640x480 frame of 200 colours against deflating the
// same frame at level 6: the reduction must stay well under the cost of the
// two compressions every delta frame goes through.
//
// Two pictures: "runs" has horizontal runs of one colour (as in drawn or
// recorded scenes), "noise" changes colour at every pixel, the worst case for
// the last-colour shortcut. The compress2 cases deflate the RGB frame and the
// index image that the reduction makes of it.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "animpress/encode/colour_convert.h"

namespace {

constexpr uint32_t width = 640;
constexpr uint32_t height = 480;
constexpr uint32_t colours = 200;

std::vector<uint8_t> frame_pixels(bool noise)
{
    std::mt19937 random(7);
    std::vector<std::array<uint8_t, 3>> table(colours);
    for (auto& c : table)
        c = {uint8_t(random()), uint8_t(random()), uint8_t(random())};
    std::vector<uint8_t> pixels;
    pixels.reserve(size_t(width) * height * 3);
    uint32_t current = 0;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            if (noise || random() % 12 == 0)
                current = uint32_t(random() % colours);
            pixels.insert(pixels.end(), table[current].begin(), table[current].end());
        }
    return pixels;
}

std::vector<uint8_t> reduced(const std::vector<uint8_t>& pixels)
{
    encoder_state state;
    std::array<uint8_t, 768> working{};
    std::vector<uint8_t> indices;
    palette_reduce(state, pixels.data(), width, height, size_t(width) * 3, working, indices);
    return indices;
}

void bm_palette_reduce(benchmark::State& bench)
{
    const std::vector<uint8_t> pixels = frame_pixels(bench.range(0) != 0);
    encoder_state state;
    std::array<uint8_t, 768> working{};
    std::vector<uint8_t> indices;
    for (auto _ : bench) {
        const int result = palette_reduce(state, pixels.data(), width, height, size_t(width) * 3, working, indices);
        benchmark::DoNotOptimize(result);
        benchmark::DoNotOptimize(indices.data());
    }
    bench.SetBytesProcessed(int64_t(bench.iterations()) * int64_t(pixels.size()));
    bench.SetLabel(bench.range(0) ? "noise" : "runs");
}

void deflate_level6(benchmark::State& bench, const std::vector<uint8_t>& data)
{
    std::vector<uint8_t> out(compressBound(uLong(data.size())));
    for (auto _ : bench) {
        uLongf length = uLongf(out.size());
        const int result = compress2(out.data(), &length, data.data(), uLong(data.size()), 6);
        benchmark::DoNotOptimize(result);
        benchmark::DoNotOptimize(out.data());
    }
    bench.SetBytesProcessed(int64_t(bench.iterations()) * int64_t(data.size()));
}

void bm_compress2_rgb(benchmark::State& bench)
{
    deflate_level6(bench, frame_pixels(bench.range(0) != 0));
    bench.SetLabel(bench.range(0) ? "noise" : "runs");
}

void bm_compress2_indices(benchmark::State& bench)
{
    deflate_level6(bench, reduced(frame_pixels(bench.range(0) != 0)));
    bench.SetLabel(bench.range(0) ? "noise" : "runs");
}

}  // namespace

BENCHMARK(bm_palette_reduce)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(bm_compress2_rgb)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(bm_compress2_indices)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
