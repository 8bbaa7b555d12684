// Inflating one input frame's IDAT into rows (libdeflate, filter bytes
// stripped), in frame bytes per second, against zlib's uncompress of the same
// stream as the reference measured in the same run. Cases: a 1552x240 RGB
// screen of a few flat colours (as the recorders write, where most of the
// stream is long matches) and a 640x480 RGB frame of noise (mostly literals).
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <vector>

#include "animpress/decode/rows_inflate.h"

namespace {

struct frame_case {
    uint32_t width;
    uint32_t height;
    bool noise;
};

const frame_case cases[] = {{1552, 240, false}, {640, 480, true}};

// Rows with their filter bytes (all 0), as the input's IDAT holds them.
std::vector<uint8_t> filtered_rows(const frame_case& c)
{
    const size_t row_bytes = size_t(c.width) * 3;
    std::vector<uint8_t> rows((row_bytes + 1) * c.height, 0);
    uint32_t seed = 12345;
    for (uint32_t y = 0; y < c.height; ++y)
        for (size_t i = 0; i < row_bytes; ++i) {
            seed = seed * 1103515245u + 12345u;
            const uint8_t flat = (y / 40 + i / 300) % 3 == 0 ? 255 : 0;
            rows[y * (row_bytes + 1) + 1 + i] = c.noise ? uint8_t(seed >> 24) : flat;
        }
    return rows;
}

std::vector<uint8_t> deflated(const std::vector<uint8_t>& rows)
{
    uLongf size = compressBound(uLong(rows.size()));
    std::vector<uint8_t> out(size);
    compress2(out.data(), &size, rows.data(), uLong(rows.size()), 6);
    out.resize(size);
    return out;
}

void bm_rows_inflate(benchmark::State& bench)
{
    const frame_case& c = cases[bench.range(0)];
    const std::vector<uint8_t> idat = deflated(filtered_rows(c));
    std::vector<uint8_t> pixels;
    for (auto _ : bench) {
        if (rows_inflate(idat, c.width * 3, c.height, pixels) != 0)
            bench.SkipWithError("rows_inflate failed");
        benchmark::DoNotOptimize(pixels.data());
    }
    bench.SetBytesProcessed(int64_t(bench.iterations()) * int64_t(c.width) * 3 * c.height);
}

void bm_zlib_uncompress(benchmark::State& bench)
{
    const frame_case& c = cases[bench.range(0)];
    const std::vector<uint8_t> rows = filtered_rows(c);
    const std::vector<uint8_t> idat = deflated(rows);
    std::vector<uint8_t> out(rows.size());
    for (auto _ : bench) {
        uLongf produced = uLongf(out.size());
        if (uncompress(out.data(), &produced, idat.data(), uLong(idat.size())) != Z_OK)
            bench.SkipWithError("uncompress failed");
        benchmark::DoNotOptimize(out.data());
    }
    bench.SetBytesProcessed(int64_t(bench.iterations()) * int64_t(c.width) * 3 * c.height);
}

}  // namespace

BENCHMARK(bm_zlib_uncompress)->Arg(0)->Arg(1)->ArgName("noise");
BENCHMARK(bm_rows_inflate)->Arg(0)->Arg(1)->ArgName("noise");
