// The look at the input that -z chooses its options from: on several threads
// the frames are decoded and their facts found ahead, several at once, and
// the survey must be the one-thread survey, field for field.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "animpress/plan/option_choice.h"
#include "tests/support/mng_builder.h"
#include "tests/support/stdio_file.h"
#include "tests/support/text_window.h"

using namespace mngtest;

namespace {

// A block moving over a background of `shades` colours; `scroll`: the
// background moves left 2 pixels a frame instead, so the probe sees a pan.
std::vector<test_frame> frames_of(uint32_t count, uint32_t pixel_size, uint32_t shades, bool scroll)
{
    std::vector<test_frame> frames;
    for (uint32_t k = 0; k < count; ++k) {
        test_frame f{48, 32, pixel_size, bytes(size_t(48) * 32 * pixel_size), {}};
        for (uint32_t y = 0; y < 32; ++y)
            for (uint32_t x = 0; x < 48; ++x) {
                const uint32_t u = scroll ? x + 2 * k : x;
                const bool block = !scroll && x >= k && x < k + 5 && y >= 4 && y < 9;
                const uint32_t v = block ? 250 : (u * 7 + y * 13 + (u * y) % 5) % shades;
                uint8_t* p = f.pixels.data() + (size_t(y) * 48 + x) * pixel_size;
                p[0] = uint8_t(v);
                if (pixel_size == 3) {
                    p[1] = uint8_t(v >> 8 << 5);
                    p[2] = 9;
                }
            }
        if (pixel_size == 1)
            for (uint32_t i = 0; i < 256; ++i)
                f.palette.insert(f.palette.end(), {uint8_t(i), uint8_t(i), uint8_t(255 - i)});
        frames.push_back(f);
    }
    return frames;
}

// A 24-bit texture that stands still until frame `start`, then moves by
// (2, 1) a frame: a pan that starts late and goes diagonally.
std::vector<test_frame> late_diagonal_pan(uint32_t count, uint32_t start)
{
    std::vector<test_frame> frames;
    for (uint32_t k = 0; k < count; ++k) {
        const uint32_t moved = k > start ? k - start : 0;
        test_frame f{48, 32, 3, bytes(size_t(48) * 32 * 3), {}};
        for (uint32_t y = 0; y < 32; ++y)
            for (uint32_t x = 0; x < 48; ++x) {
                const uint32_t u = x + 2 * moved, v = y + moved, c = (u * 131 + v * 71 + u * v * 7) % 997;
                uint8_t* p = f.pixels.data() + (size_t(y) * 48 + x) * 3;
                p[0] = uint8_t(c), p[1] = uint8_t(c >> 2), p[2] = uint8_t(u);
            }
        frames.push_back(f);
    }
    return frames;
}

// The file with the IDAT of frame `frame` (from 0) given a wrong CRC.
bytes damaged_at(const bytes& file, uint32_t frame)
{
    bytes out = signature();
    uint32_t idats = 0;
    for (const parsed_chunk& c : parse_chunks(file)) {
        const bytes framed = c.type == "IDAT" && idats++ == frame ? chunk_bad_crc(c.type, c.data) : chunk(c.type, c.data);
        out.insert(out.end(), framed.begin(), framed.end());
    }
    return out;
}

input_survey survey_of(const bytes& file, bool any, unsigned threads)
{
    const file_ptr in = memory_input(file);
    return input_survey_take(in.get(), any, threads);
}

// A window's offsets: `still` frames at the top of the page, then each step
// held for 3 frames.
std::vector<uint32_t> offsets_of(uint32_t still, const std::vector<uint32_t>& steps)
{
    std::vector<uint32_t> offsets(still, 0);
    uint32_t at = 0;
    for (const uint32_t step : steps) {
        at += step;
        offsets.insert(offsets.end(), 3, at);
    }
    return offsets;
}

}  // namespace

TEST(InputSurvey, IsTheSameOnEveryThreadCount)
{
    const bytes few = mng_file(frames_of(24, 3, 40, false));
    struct row {
        const char* name;
        bytes file;
        bool any;
        // What the fixture is there to show, so that it keeps showing it.
        bool readable, scrolls, rgb_reducible;
    } rows[] = {
        {"24-bit frames of few colours", few, false, true, false, true},
        {"the same through the tolerant reader", few, true, true, false, true},
        {"24-bit frames of more colours than a palette holds", mng_file(frames_of(20, 3, 1000, false)), false, true,
         false, false},
        {"palette frames", mng_file(frames_of(20, 1, 60, false)), false, true, false, true},
        {"a pan", mng_file(frames_of(30, 3, 40, true)), false, true, true, true},
        {"a document still beyond the first frames, then scrolled",
         mng_file(text_window_frames({}, offsets_of(20, {19, 19, 19}))), false, true, false, true},
        {"a damaged frame in the middle", damaged_at(few, 13), false, false, false, true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const input_survey one = survey_of(r.file, r.any, 1);
        EXPECT_EQ(one.readable, r.readable);
        EXPECT_EQ(one.scrolls, r.scrolls);
        EXPECT_EQ(one.rgb_reducible, r.rgb_reducible);
        for (const unsigned threads : {2u, 3u, 8u}) {
            SCOPED_TRACE(threads);
            const input_survey many = survey_of(r.file, r.any, threads);
            EXPECT_EQ(many.readable, one.readable);
            EXPECT_EQ(many.rgb_frames, one.rgb_frames);
            EXPECT_EQ(many.palette_frames, one.palette_frames);
            EXPECT_EQ(many.rgb_reducible, one.rgb_reducible);
            EXPECT_EQ(many.rgb_colours, one.rgb_colours);
            EXPECT_EQ(many.index_bound, one.index_bound);
            EXPECT_EQ(many.reduce_bound, one.reduce_bound);
            EXPECT_EQ(many.scrolls, one.scrolls);
            EXPECT_EQ(many.step_x, one.step_x);
            EXPECT_EQ(many.step_y, one.step_y);
            EXPECT_EQ(many.stepped_frames, one.stepped_frames);
            EXPECT_EQ(many.change_keys, one.change_keys);
        }
    }
}

// A frame of `colours` (RGB triples, or a PLTE with indices into it), its
// pixels cycling through them.
test_frame frame_of(uint32_t pixel_size, const bytes& colours)
{
    const uint32_t n = uint32_t(colours.size() / 3);
    test_frame f{16, 8, pixel_size, bytes(size_t(16) * 8 * pixel_size), pixel_size == 1 ? colours : bytes{}};
    for (uint32_t i = 0; i < 16 * 8; ++i) {
        const uint32_t c = i % n;
        if (pixel_size == 1)
            f.pixels[i] = uint8_t(c);
        else
            for (uint32_t k = 0; k < 3; ++k)
                f.pixels[3 * i + k] = colours[3 * c + k];
    }
    return f;
}

// `count` colours from `first` on, none black.
bytes colours_from(uint32_t first, uint32_t count)
{
    bytes c;
    for (uint32_t i = first; i < first + count; ++i)
    {
        c.push_back(uint8_t(i));
        c.push_back(uint8_t(i >> 8));
        c.push_back(40);
    }
    return c;
}

// -z's palette entries are one more than the highest index the conversion
// gives, which -r's slots can take past the largest colour count of a frame:
// its empty slots hold black, so a frame's black, unseen before, finds the
// first slot no frame filled.
TEST(OptionsChoose, PaletteEntriesHoldEveryIndexTheConversionGives)
{
    const bytes black = {0, 0, 0};
    struct row {
        const char* name;
        std::vector<test_frame> frames;
        uint32_t entries;
    } rows[] = {
        {"3 colours, then black and 1 of them", {frame_of(3, colours_from(1, 3)), frame_of(3, cat({black, colours_from(1, 1)}))}, 4},
        {"3 colours, then black and a new one", {frame_of(3, colours_from(1, 3)), frame_of(3, cat({black, colours_from(9, 1)}))}, 4},
        {"48 colours, then 50 with 2 new", {frame_of(3, colours_from(1, 48)), frame_of(3, colours_from(1, 50))}, 50},
        {"48 colours, then 50 with black new", {frame_of(3, colours_from(1, 48)), frame_of(3, cat({colours_from(1, 49), black}))}, 50},
        {"a PLTE of 48, then one of 50", {frame_of(1, colours_from(1, 48)), frame_of(1, colours_from(1, 50))}, 50},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const bytes file = mng_file(r.frames);
        for (const unsigned threads : {1u, 8u}) {
            SCOPED_TRACE(threads);
            run_options options;
            options.smallest = true;
            options_choose(options, survey_of(file, false, threads));
            EXPECT_EQ(options.palette_entries, r.entries);
        }
    }
}

// The scroll search's range comes from the steps the frames moved by, looked
// for in every frame: a document that stands still for longer than the first
// frames and then scrolls by a line, a terminal that jumps by one to three
// lines, each got no search at all; a pan in the first frames keeps its range,
// and one that starts late and goes diagonally gets it too.
TEST(OptionsChoose, ScrollRangeReachesTheStepsOfTheWholeInput)
{
    const text_window terminal{160, 400, 17, true, false};
    const text_window framed{160, 360, 19, false, true};
    struct row {
        const char* name;
        bytes file;
        bool scroll;
        int32_t x, y;
    } rows[] = {
        {"a document, still first", mng_file(text_window_frames({}, offsets_of(20, {19, 19, 19}))), true, 0, 19},
        {"the same under still bars", mng_file(text_window_frames(framed, offsets_of(20, {19, 19}))), true, 0, 19},
        {"scrolled back up", mng_file(text_window_frames({}, {57, 57, 57, 38, 38, 19, 19, 19})), true, 0, 19},
        {"a terminal", mng_file(text_window_frames(terminal, offsets_of(20, {17, 51, 34}))), true, 0, 51},
        {"a pan in the first frames", mng_file(frames_of(30, 3, 40, true)), true, 16, 16},
        // No step along one axis; the probe sees it at frame 64.
        {"a diagonal pan from frame 40 on", mng_file(late_diagonal_pan(70, 40)), true, 16, 16},
        {"a block moving", mng_file(frames_of(24, 3, 40, false)), false, 0, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        for (const unsigned threads : {1u, 8u}) {
            SCOPED_TRACE(threads);
            run_options options;
            options.smallest = true;
            options_choose(options, survey_of(r.file, false, threads));
            EXPECT_EQ(options.scroll, r.scroll);
            EXPECT_EQ(options.scroll_x, r.x);
            EXPECT_EQ(options.scroll_y, r.y);
        }
    }
    // A range given by the user wins.
    run_options given;
    given.smallest = given.scroll = true;
    given.scroll_x = given.scroll_y = 2;
    options_choose(given, survey_of(rows[3].file, false, 1));
    EXPECT_EQ(given.scroll_x, 2);
    EXPECT_EQ(given.scroll_y, 2);
}
