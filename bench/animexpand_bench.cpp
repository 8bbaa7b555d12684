// Playing animpress output: libmng (reading and displaying at once, through
// the tests' virtual-clock driver) as the reference, measured in the same run
// as the player library and as a whole animexpand run into an MNG-VLC file.
// Each hands every picture to a sink that keeps nothing. Files: a generated
// 320x240 RGB scene (a sprite over a slowly changing background), converted
// by animpress at its default settings and with -r; with the corpus beside
// the project, rec_pong's first 600 frames converted with -r as well.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "animexpand/expand_run.h"
#include "animpress/encode/conversion_pass.h"
#include "common/file_closer.h"
#include "player/mng_play.h"
#include "tests/support/libmng_decode.h"
#include "tests/support/mng_builder.h"
#include "tests/support/process.h"

namespace {

using mngtest::bytes;

mngtest::test_frame scene_frame(uint32_t step)
{
    constexpr uint32_t w = 320, h = 240;
    mngtest::test_frame f{w, h, 3, bytes(size_t(w) * h * 3), {}};
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            uint8_t* p = &f.pixels[(size_t(y) * w + x) * 3];
            const bool sprite = x >= step * 4 && x < step * 4 + 24 && y >= 100 && y < 124;
            p[0] = sprite ? 250 : uint8_t((x / 8 + step / 10) * 9);
            p[1] = sprite ? 40 : uint8_t(y / 6 * 7);
            p[2] = sprite ? 90 : uint8_t((x / 8 + y / 6) % 5 * 40);
        }
    return f;
}

bytes convert(const bytes& input, bool reduce)
{
    run_options options;
    options.reduce = reduce;
    bytes copy = input;
    file_ptr in(fmemopen(copy.data(), copy.size(), "rb"));
    file_ptr out(std::tmpfile());
    uint64_t written = 0;
    uint32_t frames = 0;
    if (!in || !out || convert_file(options, in.get(), out.get(), written, frames, nullptr) != 0)
        return {};
    std::fflush(out.get());
    std::rewind(out.get());
    bytes result;
    for (int c; (c = std::fgetc(out.get())) != EOF;)
        result.push_back(uint8_t(c));
    return result;
}

// The first `frames` frames of an MNG-VLC file: its chunks up to that many IENDs, then MEND.
bytes first_frames(const bytes& file, size_t frames)
{
    bytes out(file.begin(), file.begin() + 8);
    size_t seen = 0;
    for (const mngtest::parsed_chunk& c : mngtest::parse_chunks(file)) {
        if (c.type == "MEND" || seen == frames)
            break;
        const bytes framed = mngtest::chunk(c.type, c.data);
        out.insert(out.end(), framed.begin(), framed.end());
        seen += c.type == "IEND";
    }
    const bytes mend = mngtest::chunk("MEND", {});
    out.insert(out.end(), mend.begin(), mend.end());
    return out;
}

const std::vector<std::pair<std::string, bytes>>& files()
{
    static const std::vector<std::pair<std::string, bytes>> all = [] {
        std::vector<mngtest::test_frame> frames;
        for (uint32_t i = 0; i < 60; ++i)
            frames.push_back(scene_frame(i));
        const bytes scene = mngtest::mng_file(frames);
        std::vector<std::pair<std::string, bytes>> list = {{"scene default", convert(scene, false)},
                                                           {"scene -r", convert(scene, true)}};
        const std::string pong = std::string(CORPUS_DIR) + "/rec_pong.mng";
        if (std::FILE* f = std::fopen(pong.c_str(), "rb")) {
            std::fclose(f);
            list.push_back({"rec_pong -r", convert(first_frames(mngtest::read_file(pong), 600), true)});
        }
        return list;
    }();
    return all;
}

void report(benchmark::State& bench, size_t pictures)
{
    bench.SetLabel(files()[size_t(bench.range(0))].first);
    bench.counters["pictures"] = double(pictures);
    bench.SetItemsProcessed(int64_t(bench.iterations()) * int64_t(pictures));
}

void bm_libmng(benchmark::State& bench)
{
    const bytes& file = files()[size_t(bench.range(0))].second;
    size_t pictures = 0;
    const mngtest::frame_sink sink = [&](const mngtest::played_frame&) { return ++pictures, true; };
    for (auto _ : bench) {
        pictures = 0;
        const mngtest::libmng_result r = mngtest::libmng_play(file, mngtest::libmng_mode::read_display, &sink);
        if (!r.ok)
            bench.SkipWithError(r.error.c_str());
    }
    report(bench, pictures);
}

void bm_player(benchmark::State& bench)
{
    const bytes& file = files()[size_t(bench.range(0))].second;
    size_t pictures = 0;
    const mngplay::frame_sink sink = [&](const mngplay::played_frame&) { return ++pictures, true; };
    for (auto _ : bench) {
        pictures = 0;
        const mngplay::play_result r = mngplay::play_mng(file, sink);
        if (!r.ok)
            bench.SkipWithError(r.error.c_str());
    }
    report(bench, pictures);
}

// The whole program writing its MNG-VLC output into /dev/null (written as it
// is made), or into a file (a temporary file, synced and renamed).
void bm_animexpand(benchmark::State& bench)
{
    const bytes& file = files()[size_t(bench.range(0))].second;
    mngtest::scratch_dir dir;
    mngtest::write_file(dir.file("in.mng"), file);
    const std::string from = dir.file("in.mng"), to = bench.range(1) ? dir.file("out.mng") : "/dev/null";
    const char* const argv[] = {"animexpand", from.c_str(), to.c_str(), nullptr};
    for (auto _ : bench)
        if (animexpand_main(3, argv) != 0)
            bench.SkipWithError("animexpand failed");
    report(bench, mngplay::play_mng(file).frame_count);
    bench.SetLabel(files()[size_t(bench.range(0))].first + (bench.range(1) ? ", into a file" : ", into /dev/null"));
}

void cases(benchmark::internal::Benchmark* b)
{
    for (size_t i = 0; i < files().size(); ++i)
        b->Arg(int64_t(i));
    b->Unit(benchmark::kMillisecond);
}

BENCHMARK(bm_libmng)->Apply(cases);
BENCHMARK(bm_player)->Apply(cases);
BENCHMARK(bm_animexpand)->Apply([](benchmark::internal::Benchmark* b) {
    for (size_t i = 0; i < files().size(); ++i)
        for (int64_t into_file : {0, 1})
            b->Args({int64_t(i), into_file});
    b->Unit(benchmark::kMillisecond);
});

}  // namespace
