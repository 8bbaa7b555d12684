// What -z's look for whole-line steps costs on one frame pair, against the
// change key the survey works out for every frame anyway (its reference):
// a document scrolled by a line, a terminal jumping three lines, an arcade
// frame whose objects changed far apart, and a frame where every pixel
// changed and nothing moved. Figures are pixels of the frame per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "animpress/plan/box_survey.h"
#include "animpress/plan/step_survey.h"
#include "tests/support/arcade_recording.h"
#include "tests/support/text_window.h"

namespace {

struct frame_pair {
    mngtest::test_frame previous;
    mngtest::test_frame current;
};

// Fresh grain on every pixel: the frame changes everywhere and moves nowhere.
mngtest::test_frame grain(uint32_t seed)
{
    mngtest::test_frame f{640, 480, 3, mngtest::bytes(size_t(640) * 480 * 3), {}};
    uint32_t h = seed * 0x9e3779b1u + 1;
    for (uint8_t& b : f.pixels) {
        h ^= h << 13, h ^= h >> 17, h ^= h << 5;
        b = uint8_t(h);
    }
    return f;
}

const frame_pair& pair_of(int64_t kind)
{
    static std::vector<frame_pair> pairs = [] {
        std::vector<frame_pair> p;
        const mngtest::text_window document{640, 480, 19, false, false};
        const auto d = mngtest::text_window_frames(document, {190, 209});
        p.push_back({d[0], d[1]});
        const mngtest::text_window terminal{320, 400, 17, true, false};
        const auto t = mngtest::text_window_frames(terminal, {170, 221});
        p.push_back({t[0], t[1]});
        const mngtest::arcade_shape arcade{};
        p.push_back({mngtest::arcade_frame(arcade, 499), mngtest::arcade_frame(arcade, 500)});
        p.push_back({grain(1), grain(2)});
        return p;
    }();
    return pairs[size_t(kind)];
}

const char* const kinds[] = {"document", "terminal", "arcade", "grain"};

void key_reference(benchmark::State& state)
{
    const frame_pair& f = pair_of(state.range(0));
    const mngtest::test_frame& c = f.current;
    const size_t row_bytes = size_t(c.width) * c.pixel_size;
    for (auto _ : state) {
        const change_box box =
            change_box_find(f.previous.pixels.data(), c.pixels.data(), c.width, c.height, c.pixel_size, row_bytes);
        benchmark::DoNotOptimize(change_key(c.pixels.data(), box, c.pixel_size, row_bytes));
    }
    state.SetLabel(kinds[state.range(0)]);
    state.SetItemsProcessed(int64_t(state.iterations()) * c.width * c.height);
}

void step(benchmark::State& state)
{
    const frame_pair& f = pair_of(state.range(0));
    const mngtest::test_frame& c = f.current;
    const size_t row_bytes = size_t(c.width) * c.pixel_size;
    const change_box box =
        change_box_find(f.previous.pixels.data(), c.pixels.data(), c.width, c.height, c.pixel_size, row_bytes);
    frame_step found;
    for (auto _ : state) {
        found = step_find(f.previous.pixels.data(), c.pixels.data(), c.width, c.height, c.pixel_size, row_bytes, box);
        benchmark::DoNotOptimize(found);
    }
    state.SetLabel(kinds[state.range(0)]);
    state.counters["dx"] = found.dx;
    state.counters["dy"] = found.dy;
    state.SetItemsProcessed(int64_t(state.iterations()) * c.width * c.height);
}

}  // namespace

BENCHMARK(key_reference)->DenseRange(0, 3);
BENCHMARK(step)->DenseRange(0, 3);
