// Match counting for one frame pair over every displacement of -s 8x8: the
// plain scalar loops against the vector kernels, on one thread and on all.
// Figures are bytes of overlap compared per second.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "animpress/scroll/shift_search.h"
#include "common/threads/worker_pool.h"

namespace {

constexpr int32_t range = 8;

// A picture with smooth regions, edges and grain, and the same picture seen
// through a view moved by (3, 1): the kind of pair a scrolling scene gives.
struct frame_pair {
    uint32_t width;
    uint32_t height;
    uint32_t pixel_size;
    std::vector<uint8_t> previous;
    std::vector<uint8_t> current;
    uint64_t bytes_per_search;
};

uint8_t picture(int64_t x, int64_t y, uint32_t channel, std::mt19937& random)
{
    const double v = 96 + 60 * std::sin(double(x) / 37.0 + channel) + 50 * std::cos(double(y) / 23.0 - double(x) / 71.0);
    const int grain = (random() % 8 == 0) ? int(random() % 5) : 0;
    return uint8_t(int(v) / 8 * 8 + grain);  // bands of equal values, some grain
}

const frame_pair& pair_of(uint32_t width, uint32_t height, uint32_t pixel_size)
{
    static std::vector<frame_pair*> made;
    for (frame_pair* p : made)
        if (p->width == width && p->height == height && p->pixel_size == pixel_size)
            return *p;
    auto* p = new frame_pair{width, height, pixel_size, {}, {}, 0};
    std::mt19937 random(7);
    const size_t size = size_t(width) * height * pixel_size;
    p->previous.resize(size);
    p->current.resize(size);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            for (uint32_t c = 0; c < pixel_size; ++c) {
                const size_t at = (size_t(y) * width + x) * pixel_size + c;
                p->previous[at] = picture(x, y, c, random);
                p->current[at] = picture(int64_t(x) + 3, int64_t(y) + 1, c, random);
            }
    for (int32_t dx = -range; dx <= range; ++dx)
        for (int32_t dy = -range; dy <= range; ++dy)
            p->bytes_per_search += uint64_t(width - uint32_t(std::abs(dx))) * (height - uint32_t(std::abs(dy))) * pixel_size;
    made.push_back(p);
    return *p;
}

void counts_reference(benchmark::State& state)
{
    const frame_pair& f = pair_of(uint32_t(state.range(0)), uint32_t(state.range(1)), uint32_t(state.range(2)));
    for (auto _ : state) {
        uint64_t sum = 0;
        for (int32_t dx = -range; dx <= range; ++dx)
            for (int32_t dy = -range; dy <= range; ++dy)
                sum += shift_match_reference(dx, dy, f.width, f.height, f.previous.data(), f.current.data(),
                                             f.pixel_size, f.width * f.pixel_size);
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.bytes_per_search));
}

void counts_fast(benchmark::State& state, unsigned threads)
{
    const frame_pair& f = pair_of(uint32_t(state.range(0)), uint32_t(state.range(1)), uint32_t(state.range(2)));
    std::vector<uint32_t> counts;
    for (auto _ : state) {
        shift_counts(range, range, f.width, f.height, f.previous.data(), f.current.data(), f.pixel_size,
                     f.width * f.pixel_size, threads, counts);
        benchmark::DoNotOptimize(counts.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.bytes_per_search));
    state.counters["threads"] = threads == 0 ? default_thread_count() : threads;
}

void counts_fast_one_thread(benchmark::State& state)
{
    counts_fast(state, 1);
}

void counts_fast_all_threads(benchmark::State& state)
{
    counts_fast(state, 0);
}

// How the figure grows with the threads: the fourth argument is their number.
void counts_fast_threads(benchmark::State& state)
{
    counts_fast(state, unsigned(state.range(3)));
}

// Frame width, height, pixel size.
void frame_sizes(benchmark::internal::Benchmark* b)
{
    for (int64_t pixel_size : {1, 3}) {
        b->Args({320, 240, pixel_size});
        b->Args({640, 480, pixel_size});
    }
    b->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK(counts_reference)->Apply(frame_sizes);
BENCHMARK(counts_fast_one_thread)->Apply(frame_sizes);
BENCHMARK(counts_fast_all_threads)->Apply(frame_sizes)->UseRealTime();
BENCHMARK(counts_fast_threads)
    ->ArgsProduct({{640}, {480}, {1, 3}, {2, 4, 8}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
