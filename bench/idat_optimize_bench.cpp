// The strong row compressor against zlib at level 9 over filter 0 (what the
// encoder writes without it), on 640x480 RGB frames and on small boxes.
// Counters: bytes_out, zlib9_bytes (the reference, measured in the same run)
// and ratio = bytes_out / zlib9_bytes; time per image is the benchmark's time.
#include "animpress/encode/idat_optimize.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

using bytes = std::vector<uint8_t>;

enum class picture { pattern, noisy, box_diff, box_sprite };

// pattern: bars, gradients and a grid, as a test-pattern generator draws
// them. noisy: a smooth picture with camera-like grain. box_diff: the
// differences of a small changed box (mostly zeros, a moved shape). box_sprite:
// the plain pixels of such a box.
bytes make_packed(picture kind, size_t w, uint32_t h, size_t& row_len)
{
    row_len = w * 3;
    std::mt19937 rng(42);
    bytes p;
    p.reserve((row_len + 1) * h);
    for (uint32_t y = 0; y < h; ++y) {
        p.push_back(0);
        for (size_t x = 0; x < w; ++x)
            for (size_t c = 0; c < 3; ++c) {
                uint8_t v = 0;
                switch (kind) {
                case picture::pattern:
                    if (y < h / 2)
                        v = uint8_t(((x * 8 / w) & (1u << c)) ? 0xc0 : 0x10);
                    else if (y < h * 3 / 4)
                        v = uint8_t(x * 255 / w + c * 40);
                    else
                        v = uint8_t((x % 32 == 0 || y % 32 == 0) ? 0xff : y / 2 + c * 10);
                    break;
                case picture::noisy:
                    v = uint8_t(96 + (x + y) / 8 + c * 20 + rng() % 24);
                    break;
                case picture::box_diff: {
                    const bool inside = (x + 3) % 24 < 8 && (y + 5) % 20 < 7;
                    v = uint8_t(inside ? (c == 1 ? 0x40 : 0xc0) : 0);
                    break;
                }
                case picture::box_sprite:
                    v = uint8_t(((x / 4 + y / 4) % 2) ? 0x20 + c * 0x30 : 0xf0 - c * 0x20);
                    break;
                }
                p.push_back(v);
            }
    }
    return p;
}

size_t zlib9_size(const bytes& in)
{
    uLongf n = compressBound(uLong(in.size()));
    bytes out(n);
    compress2(out.data(), &n, in.data(), uLong(in.size()), 9);
    return size_t(n);
}

void run(benchmark::State& state, picture kind, size_t w, uint32_t h)
{
    const int effort = int(state.range(0));
    size_t row_len = 0;
    const bytes packed = make_packed(kind, w, h, row_len);
    bytes out;
    for (auto _ : state) {
        if (idat_optimize(out, packed, row_len, h, 3, effort) != 0) {
            state.SkipWithError("idat_optimize failed");
            return;
        }
        benchmark::DoNotOptimize(out.data());
    }
    const size_t reference = zlib9_size(packed);
    state.counters["bytes_out"] = double(out.size());
    state.counters["zlib9_bytes"] = double(reference);
    state.counters["ratio"] = double(out.size()) / double(reference);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(packed.size()));
}

void frame_pattern(benchmark::State& s) { run(s, picture::pattern, 640, 480); }
void frame_noisy(benchmark::State& s) { run(s, picture::noisy, 640, 480); }
void box_diff_small(benchmark::State& s) { run(s, picture::box_diff, 40, 24); }
void box_sprite_small(benchmark::State& s) { run(s, picture::box_sprite, 40, 24); }
void box_diff_medium(benchmark::State& s) { run(s, picture::box_diff, 96, 64); }

// The zlib reference alone, to set the times above against.
void frame_zlib9_reference(benchmark::State& state)
{
    size_t row_len = 0;
    const bytes packed = make_packed(state.range(0) == 0 ? picture::pattern : picture::noisy, 640, 480, row_len);
    for (auto _ : state)
        benchmark::DoNotOptimize(zlib9_size(packed));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(packed.size()));
}

}  // namespace

BENCHMARK(frame_pattern)->Arg(0)->Arg(3)->Arg(6)->Arg(9)->Unit(benchmark::kMillisecond);
BENCHMARK(frame_noisy)->Arg(0)->Arg(3)->Arg(6)->Arg(9)->Unit(benchmark::kMillisecond);
BENCHMARK(frame_zlib9_reference)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(box_diff_small)->Arg(0)->Arg(3)->Arg(6)->Arg(9)->Unit(benchmark::kMicrosecond);
BENCHMARK(box_sprite_small)->Arg(0)->Arg(3)->Arg(6)->Arg(9)->Unit(benchmark::kMicrosecond);
BENCHMARK(box_diff_medium)->Arg(0)->Arg(3)->Arg(6)->Arg(9)->Unit(benchmark::kMicrosecond);
