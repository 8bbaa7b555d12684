// -z stores a palette canvas at the lowest bit depth that holds every index
// the frames use, with a PLTE of just those entries; libmng shows every frame
// as the input does (check_round_trip), blocks at any column included.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include "animpress/encode/conversion_pass.h"
#include "tests/support/libmng_roundtrip.h"
#include "tests/support/mng_builder.h"
#include "tests/support/process.h"

using namespace mngtest;

namespace {

// Palette frames of 13x9 using indices 0..used-1 of a 256-entry palette; each
// frame changes a few pixels at odd columns and one run of several, so both
// delta types and unaligned blocks occur.
std::vector<test_frame> palette_frames(uint32_t used)
{
    bytes palette(768);
    for (size_t i = 0; i < palette.size(); ++i)
        palette[i] = uint8_t(i * 37 + 5);
    test_frame f{13, 9, 1, bytes(13 * 9), palette};
    for (uint32_t i = 0; i < 13 * 9; ++i)
        f.pixels[i] = uint8_t((i * 7 + i / 13) % used);
    std::vector<test_frame> frames{f};
    for (uint32_t k = 1; k < 6; ++k) {
        f.pixels[(k * 2 + 1) % 13 + 13 * (k % 9)] = uint8_t((k * 5) % used);
        for (uint32_t x = 3; x < 10; ++x)
            f.pixels[x + 13 * ((k + 4) % 9)] = uint8_t((x + k) % used);
        frames.push_back(f);
    }
    frames[0].pixels[0] = uint8_t(used - 1);  // the largest index shows in the first frame
    return frames;
}

struct chunk_facts {
    uint32_t depth = 0;
    uint32_t colour_type = 0;
    size_t key_palette = 0;  // bytes of the key frame's PLTE
};

chunk_facts facts_of(const bytes& file)
{
    chunk_facts f;
    bool seen_ihdr = false;
    for (const auto& c : parse_chunks(file)) {
        if (c.type == "IHDR" && !seen_ihdr) {
            f.depth = c.data[8];
            f.colour_type = c.data[9];
            seen_ihdr = true;
        } else if (c.type == "PLTE" && f.key_palette == 0) {
            f.key_palette = c.data.size();
        }
    }
    return f;
}

bytes converted(const bytes& input, const std::vector<std::string>& options)
{
    scratch_dir dir;
    const std::string in = dir.file("in.mng"), out = dir.file("out.mng");
    write_file(in, input);
    std::vector<std::string> argv = {ANIMPRESS_BIN};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.insert(argv.end(), {in, out});
    const run_result r = run_program(argv);
    EXPECT_EQ(r.status, 0) << r.err;
    check_round_trip(in, options);
    return read_file(out);
}

}  // namespace

TEST(LowDepthOutput, LowestDepthAndOnlyTheUsedEntries)
{
    struct depth_case {
        uint32_t used;
        uint32_t depth;
    };
    for (const depth_case c : {depth_case{1, 1}, {2, 1}, {3, 2}, {4, 2}, {5, 4}, {16, 4}, {17, 8}, {256, 8}}) {
        SCOPED_TRACE("indices used: " + std::to_string(c.used));
        const chunk_facts f = facts_of(converted(mng_file(palette_frames(c.used), false), {"-z", "-0"}));
        EXPECT_EQ(f.depth, c.depth);
        EXPECT_EQ(f.colour_type, 3u);
        EXPECT_EQ(f.key_palette, size_t(c.used) * 3);
    }
}

TEST(LowDepthOutput, ReducedFramesAndTheOptionsThatKeepEightBits)
{
    // RGB frames of 3 colours: -z reduces them to 2-bit indices.
    std::vector<test_frame> rgb;
    for (const test_frame& p : palette_frames(3)) {
        test_frame f{p.width, p.height, 3, bytes(size_t(p.width) * p.height * 3), {}};
        for (size_t i = 0; i < p.pixels.size(); ++i)
            for (size_t c = 0; c < 3; ++c)
                f.pixels[i * 3 + c] = p.palette[p.pixels[i] * 3 + c];
        rgb.push_back(f);
    }
    const chunk_facts reduced = facts_of(converted(mng_file(rgb, false), {"-z", "-0"}));
    EXPECT_EQ(reduced.depth, 2u);
    EXPECT_EQ(reduced.key_palette, 9u);
    // -e asks for 24-bit frames, and without -z nothing changes.
    EXPECT_EQ(facts_of(converted(mng_file(palette_frames(3), false), {"-z", "-0", "-e"})).colour_type, 2u);
    const chunk_facts plain = facts_of(converted(mng_file(palette_frames(3), false), {"-0"}));
    EXPECT_EQ(plain.depth, 8u);
    EXPECT_EQ(plain.key_palette, 768u);
}

// The depth comes from a first reading of the input; should a frame of the
// second reading hold an index beyond it, the conversion stops instead of
// losing it.
TEST(LowDepthOutput, AnIndexBeyondTheChosenDepthStopsTheConversion)
{
    const bytes input = mng_file(palette_frames(3), false);
    run_options options;
    options.smallest = true;
    options.level = 0;
    options.index_depth = 1;
    options.palette_entries = 2;
    struct closer {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    std::unique_ptr<std::FILE, closer> in(fmemopen(const_cast<uint8_t*>(input.data()), input.size(), "rb"));
    std::unique_ptr<std::FILE, closer> out(std::tmpfile());
    ASSERT_TRUE(in && out);
    uint64_t written = 0;
    uint32_t frames = 0;
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    EXPECT_EQ(convert_file(options, in.get(), out.get(), written, frames, nullptr), -1);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Internal error at line 1290\n");
}
