/*
 * Frames after the first are checked as changes against the picture the encoder already holds: the
 * box around the changed pixels, the deflated contents of that box, the palette chunk, and the
 * delta type picked for the frame. delta_run writes the header and first frame and discards their
 * chunks, so new_chunks() returns only what later calls wrote. The box, difference and palette
 * builders are also called directly on run.state. Such calls compare with the last frame placed,
 * so they belong before the next place(), which makes its own frame the one compared with.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <random>
#include <string>

#include <zlib.h>

#include "animpress/decode/frame_image.h"
#include "animpress/encode/delta_frame.h"
#include "animpress/encode/encoder_state.h"
#include "animpress/encode/frame_place.h"
#include "animpress/scroll/scroll_plan.h"
#include "tests/support/mng_builder.h"
#include "tests/support/stdio_file.h"

using namespace mngtest;

namespace {

bytes inflate(const bytes& z, size_t size)
{
    // One byte more than expected, so that a stream one byte too long comes back longer and fails
    // the caller's comparison. Anything longer still does not fit, and uncompress then returns an
    // error instead of Z_OK.
    bytes out(size + 1);
    uLongf length = uLongf(out.size());
    EXPECT_EQ(uncompress(out.data(), &length, z.data(), uLong(z.size())), Z_OK);
    out.resize(length);
    return out;
}

// Pixels count through the palette and start again at `entries`; a frame with fewer pixels than
// entries uses only the first ones. No two entries share a colour, as the third sample, 250 - e,
// differs for each e. Entry 5, for example, is (46, 27, 245).
test_frame palette_frame(uint32_t w, uint32_t h, uint32_t entries)
{
    test_frame f{w, h, 1, bytes(size_t(w) * h), {}};
    for (size_t i = 0; i < f.pixels.size(); ++i)
        f.pixels[i] = uint8_t(i % entries);
    for (uint32_t e = 0; e < entries; ++e)
        f.palette.insert(f.palette.end(), {uint8_t(e * 9 + 1), uint8_t(e * 5 + 2), uint8_t(250 - e)});
    return f;
}

// An encoder with its first frame placed; later frames go through frame_place
// and each call's chunks come back on their own.
struct delta_run {
    encoder_state state;
    frame_image image;
    file_ptr out{std::tmpfile()};
    uint64_t written = 0;
    // How many chunks of the file new_chunks() has already handed out or dropped.
    size_t seen = 0;

    delta_run(const test_frame& first, const scroll_plan* plan = nullptr, int level = 6)
    {
        // Set before mhdr_write, which resets the rest of the state but keeps the level.
        state.level = level;
        const bytes mhdr = mhdr_data(first.width, first.height);
        EXPECT_EQ(mhdr_write(state, image, out.get(), written, mhdr.data(), uint32_t(mhdr.size()), plan), 0);
        EXPECT_EQ(place(first), 0);
        // Dropped on purpose: this moves `seen` past the header and the first frame.
        new_chunks();
    }
    int place(const test_frame& f, int32_t dx = 0, int32_t dy = 0)
    {
        // The rows lie without gaps, so the row step is the row's own length. The palette size is
        // passed in bytes, not entries, and a frame without a palette passes null and 0.
        return frame_place(state, out.get(), written, f.width, f.height, f.pixel_size, f.pixels.data(),
                           size_t(f.width) * f.pixel_size, f.palette.empty() ? nullptr : f.palette.data(),
                           uint32_t(f.palette.size()), dx, dy);
    }
    // Reads and parses the whole file again, then returns the chunks past the first `seen`. A call
    // with nothing written in between returns an empty vector.
    std::vector<parsed_chunk> new_chunks()
    {
        std::fflush(out.get());
        const long end = std::ftell(out.get());
        std::rewind(out.get());
        bytes file(static_cast<size_t>(end));
        EXPECT_EQ(std::fread(file.data(), 1, file.size(), out.get()), file.size());
        // Back to the end so that the next place() appends. The stream is open for both
        // directions, and C requires a positioning call between a read and a following write.
        std::fseek(out.get(), 0, SEEK_END);
        auto all = parse_chunks(file);
        std::vector<parsed_chunk> fresh(all.begin() + long(seen), all.end());
        seen = all.size();
        return fresh;
    }
    // The frame the window shows now.
    test_frame window() const
    {
        // Copied row by row, because the canvas can be wider than the window: `origin` is the byte
        // offset of the window's first pixel and `stride` the length of a canvas row.
        test_frame f{state.width, state.height, state.pixel_size, {}, {}};
        for (uint32_t y = 0; y < state.height; ++y) {
            const auto row = state.canvas.begin() + long(state.origin + y * state.stride);
            f.pixels.insert(f.pixels.end(), row, row + long(state.width * state.pixel_size));
        }
        // palette_size counts bytes: 48 for 16 entries.
        f.palette.assign(state.palette.begin(), state.palette.begin() + state.palette_size);
        return f;
    }
};

// The chunk names in file order with a space between, such as "DHDR IDAT IEND", so that one
// comparison checks kinds, order and count.
std::string types(const std::vector<parsed_chunk>& chunks)
{
    std::string s;
    for (const auto& c : chunks)
        s += (s.empty() ? "" : " ") + c.type;
    return s;
}

// The box as trimming columns, then rows, one at a time finds it.
change_rect walked_box(const encoder_state& state, const uint8_t* pixels, size_t row_step)
{
    change_rect box;
    while (box.left < state.width && column_unchanged(state, box.left, pixels, row_step))
        ++box.left;
    // If no column changed, left has reached the full width and this gives 0. The test for 0 in
    // the next loop then keeps the unsigned width from wrapping below zero. The rows work the same
    // way, so an unchanged frame ends as (width, height, 0, 0).
    box.width = state.width - box.left;
    while (box.width != 0 && column_unchanged(state, box.left + box.width - 1, pixels, row_step))
        --box.width;
    while (box.top < state.height && row_unchanged(state, box.top, pixels, row_step))
        ++box.top;
    box.height = state.height - box.top;
    while (box.height != 0 && row_unchanged(state, box.top + box.height - 1, pixels, row_step))
        --box.height;
    return box;
}

void expect_box(const change_rect& box, uint32_t left, uint32_t top, uint32_t width, uint32_t height)
{
    EXPECT_EQ(box.left, left);
    EXPECT_EQ(box.top, top);
    EXPECT_EQ(box.width, width);
    EXPECT_EQ(box.height, height);
}

}  // namespace

TEST(ChangeBox, EqualsTheColumnAndRowWalk)
{
    // A fixed seed: each run of the test sees the same frames, so a failing trial number can be
    // reproduced.
    std::mt19937 random(12345);
    struct shape {
        uint32_t w, h, pixel_size;
    };
    // Row lengths of 1, 3, 7, 21, 33, 51 and 64 bytes, so a comparison that takes several bytes at
    // a time meets leftovers as well as whole blocks.
    const shape shapes[] = {{1, 1, 1}, {1, 1, 3}, {7, 5, 1}, {7, 5, 3}, {33, 9, 1}, {17, 11, 3}, {64, 2, 1}};
    for (const auto& s : shapes) {
        scroll_plan plan;  // a window inside a larger canvas, so stride and origin matter
        plan.pos_x = 2;
        plan.pos_y = 1;
        plan.extent_x = 3;
        plan.extent_y = 2;
        test_frame first{s.w, s.h, s.pixel_size, bytes(size_t(s.w) * s.h * s.pixel_size), {}};
        for (auto& b : first.pixels)
            b = uint8_t(random());
        // One-byte pixels need a palette, and the random indices reach 255, so it has all 256
        // entries. Their colours play no part here.
        if (s.pixel_size == 1)
            first.palette = bytes(768, 9);
        delta_run run(first, &plan);
        const size_t row_bytes = size_t(s.w) * s.pixel_size;
        for (int trial = 0; trial < 60; ++trial) {
            // Each trial starts from the picture in the canvas. The changed frame is never placed,
            // so trials do not build on one another.
            test_frame f = run.window();
            const int changes = trial % 6 == 0 ? 0 : int(random() % 4) + 1;
            // XOR with 1 to 255 changes the byte it hits, but two rounds may hit the same byte and
            // cancel out. That is why the expected box comes from the walk, and why the empty box
            // is demanded only when no change was made at all.
            for (int c = 0; c < changes; ++c)
                f.pixels[random() % f.pixels.size()] ^= uint8_t(1 + random() % 255);
            // The frame rows lie apart by more than their width, as a reduced frame's may.
            const size_t row_step = row_bytes + 5;
            // The gaps hold 0xEE while the canvas beside the window holds 0, so a comparison
            // running past a row's end would find changes that are not there.
            bytes spaced(row_step * s.h, 0xEE);
            for (uint32_t y = 0; y < s.h; ++y)
                std::copy_n(f.pixels.begin() + long(y * row_bytes), row_bytes, spaced.begin() + long(y * row_step));
            const change_rect got = change_box(run.state, spaced.data(), row_step);
            const change_rect want = walked_box(run.state, spaced.data(), row_step);
            SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h) + "x" + std::to_string(s.pixel_size) +
                         " trial " + std::to_string(trial));
            expect_box(got, want.left, want.top, want.width, want.height);
            if (changes == 0)
                expect_box(got, s.w, s.h, 0, 0);
        }
    }
}

TEST(ChangeBox, EveryByteOfAnRgbPixelCounts)
{
    const test_frame first{9, 6, 3, bytes(9 * 6 * 3, 40), {}};
    delta_run run(first);
    for (int channel = 0; channel < 3; ++channel) {
        test_frame f = first;
        // Pixel (7, 4) of a frame 9 wide is number 4 * 9 + 7 = 43. The step from 40 to 41 is the
        // smallest there is, and the neighbouring column 6 and row 3 must still count as
        // unchanged. 27 is the row step, 9 pixels of 3 bytes.
        f.pixels[(4 * 9 + 7) * 3 + size_t(channel)] = 41;
        SCOPED_TRACE(channel);
        EXPECT_FALSE(column_unchanged(run.state, 7, f.pixels.data(), 27));
        EXPECT_TRUE(column_unchanged(run.state, 6, f.pixels.data(), 27));
        EXPECT_FALSE(row_unchanged(run.state, 4, f.pixels.data(), 27));
        EXPECT_TRUE(row_unchanged(run.state, 3, f.pixels.data(), 27));
        expect_box(change_box(run.state, f.pixels.data(), 27), 7, 4, 1, 1);
    }

    // Each candidate of the one-pixel box packs a filter byte and three samples.
    test_frame f = first;
    f.pixels[(4 * 9 + 7) * 3 + 2] = 99;
    std::vector<uint8_t> difference;
    ASSERT_EQ(delta_compress(run.state, difference, f.pixels.data(), 27, 7, 4, 1, 1), 0);
    // The filter byte 0, then the differences of the three samples: 0, 0 and 99 - 40 = 59.
    EXPECT_EQ(inflate(difference, 4), (bytes{0, 0, 0, 59}));
}

TEST(PaletteDelta, RunsOfChangedEntries)
{
    struct pplt_case {
        const char* name;
        uint32_t entries;                  // of the frame, all after a first frame of 16 (or 256)
        std::vector<uint32_t> changed;     // entries given a new colour
        bytes expected;                    // empty: nothing to send
    };
    // No entry that the cases change already has this colour, so each listed entry really differs
    // from what the player holds.
    const bytes new_colour = {0xC0, 0xC1, 0xC2};
    // Builds one expected run: its first and last entry, both inclusive, then three bytes for each
    // entry. A run of one entry names it twice, as in 9, 9.
    auto run_of = [&](uint32_t first, uint32_t last) {
        bytes r = {uint8_t(first), uint8_t(last)};
        for (uint32_t e = first; e <= last; ++e)
            r.insert(r.end(), new_colour.begin(), new_colour.end());
        return r;
    };
    const pplt_case cases[] = {
        {"nothing changed", 16, {}, {}},
        {"entries 5 to 7", 16, {5, 6, 7}, cat({{0}, run_of(5, 7)})},
        {"two runs", 16, {0, 1, 9}, cat({{0}, run_of(0, 1), run_of(9, 9)})},
        {"entry 255 alone", 256, {255}, cat({{0}, run_of(255, 255)})},
        {"all 16", 16, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, cat({{0}, run_of(0, 15)})},
        // Entries the player does not hold are sent, black or not.
        {"4 black entries past the 16 held", 20, {}, cat({{0}, {16, 19}, bytes(12, 0)})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The 20-entry case also starts from 16, which leaves entries 16 to 19 beyond what the
        // player holds.
        const uint32_t first_entries = c.entries == 256 ? 256 : 16;
        test_frame first = palette_frame(4, 4, first_entries);
        delta_run run(first);
        bytes palette = first.palette;
        palette.resize(size_t(c.entries) * 3, 0);
        for (uint32_t e : c.changed)
            std::copy(new_colour.begin(), new_colour.end(), palette.begin() + long(e * 3));
        const auto data = pplt_build(run.state, palette.data(), uint32_t(palette.size()));
        EXPECT_EQ(data, c.expected);
    }
    // The lengths written out as numbers, independent of run_of's own arithmetic: 1 + 2 + 3 * 3 =
    // 12 and 1 + 2 + 3 = 6.
    EXPECT_EQ(cat({{0}, run_of(5, 7)}).size(), 12u);
    EXPECT_EQ(cat({{0}, run_of(255, 255)}).size(), 6u);
}

TEST(PaletteDelta, ChunkChoiceAndWhatThePlayerHoldsAfter)
{
    const test_frame first = palette_frame(4, 4, 16);
    {
        SCOPED_TRACE("three entries: PPLT");
        delta_run run(first);
        test_frame f = first;
        // Bytes 15 to 23 are the samples of entries 5 to 7.
        for (size_t i = 15; i < 24; ++i)
            f.palette[i] = uint8_t(i);
        ASSERT_EQ(run.place(f), 0);
        const auto chunks = run.new_chunks();
        ASSERT_EQ(types(chunks), "DHDR PPLT IEND");
        // Object 1, then delta type 7, no change to the pixels. Such a DHDR stops after four bytes
        // and has no box, and no IDAT follows.
        EXPECT_EQ(chunks[0].data, (bytes{0x00, 0x01, 0x01, 0x07}));
        EXPECT_EQ(chunks[1].data, cat({{0, 5, 7}, bytes(f.palette.begin() + 15, f.palette.begin() + 24)}));
        EXPECT_EQ(run.state.player_entries, 16u);
        EXPECT_TRUE(std::equal(f.palette.begin(), f.palette.end(), run.state.player_palette.begin()));
    }
    {
        SCOPED_TRACE("all sixteen: PLTE");
        delta_run run(first);
        test_frame f = first;
        // Flipping the top bit changes every sample. A PPLT would then need 1 + 2 + 48 = 51 bytes
        // of data, against 48 for the plain PLTE.
        for (auto& b : f.palette)
            b = uint8_t(b ^ 0x80);
        ASSERT_EQ(run.place(f), 0);
        const auto chunks = run.new_chunks();
        ASSERT_EQ(types(chunks), "DHDR PLTE IEND");
        EXPECT_EQ(chunks[1].data, f.palette);
        EXPECT_EQ(run.state.player_entries, 16u);
    }
}

// A player keeps the entries a shorter palette did not mention; entries that
// come back black must therefore be sent even where the encoder's own palette
// copy holds zeros.
TEST(PaletteDelta, EntriesBackAfterAShorterPaletteAreSent)
{
    const test_frame first = palette_frame(4, 4, 16);
    struct shrink_case {
        const char* name;
        size_t entries_changed;   // of the 8-entry frame
        const char* palette_chunk;
        uint32_t player_entries;  // after the 8-entry frame
    };
    // One changed entry makes a PPLT of 6 bytes, which leaves the player's other 15 entries in
    // place. Eight changed entries would take 27 bytes as a PPLT but 24 as a PLTE, and a PLTE
    // replaces the palette, so the player is left with 8.
    const shrink_case cases[] = {
        {"shorter palette as PPLT", 1, "PPLT", 16},
        {"shorter palette as PLTE", 8, "PLTE", 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        delta_run run(first);
        test_frame shorter = first;
        shorter.palette.resize(24);
        for (size_t e = 0; e < c.entries_changed; ++e)
            shorter.palette[e * 3] = uint8_t(shorter.palette[e * 3] + 100);
        // Indices 8 to 15 no longer have an entry. Folding them back also changes pixels, so an
        // IDAT may follow here, and only the second chunk is checked.
        for (auto& p : shorter.pixels)
            p = uint8_t(p % 8);
        ASSERT_EQ(run.place(shorter), 0);
        auto chunks = run.new_chunks();
        ASSERT_GE(chunks.size(), 2u);
        EXPECT_EQ(chunks[1].type, c.palette_chunk);
        EXPECT_EQ(run.state.player_entries, c.player_entries);

        test_frame back = shorter;
        back.palette.resize(48, 0);  // entries 8 to 15 black
        ASSERT_EQ(run.place(back), 0);
        chunks = run.new_chunks();
        ASSERT_EQ(types(chunks), "DHDR PPLT IEND");
        // The encoder's own palette already holds zeros for these entries, so a comparison with
        // that copy would find nothing to send. The comparison has to be with the player's
        // palette.
        EXPECT_EQ(chunks[1].data, cat({{0, 8, 15}, bytes(24, 0)}));
        EXPECT_EQ(run.state.player_entries, 16u);
        EXPECT_TRUE(std::equal(back.palette.begin(), back.palette.end(), run.state.player_palette.begin()));
        // The encoder's own palette keeps its documented meaning.
        EXPECT_EQ(run.state.palette_size, 48u);
    }
}

TEST(DeltaFrame, EqualFrameIsANoChangeDelta)
{
    const test_frame first = palette_frame(5, 3, 16);
    delta_run run(first);
    const uint64_t before = run.written;
    ASSERT_EQ(run.place(first), 0);
    const auto chunks = run.new_chunks();
    ASSERT_EQ(types(chunks), "DHDR IEND");
    EXPECT_EQ(chunks[0].data, (bytes{0x00, 0x01, 0x01, 0x07}));
    // A chunk costs 12 bytes besides its data: DHDR with its 4 bytes takes 16, the empty IEND 12.
    EXPECT_EQ(run.written - before, 16u + 12u);
}

TEST(DeltaFrame, ChoosesTheSmallerCandidate)
{
    std::mt19937 random(7);
    test_frame noise{12, 8, 3, bytes(12 * 8 * 3), {}};
    for (auto& b : noise.pixels)
        b = uint8_t(random());
    test_frame flat{12, 8, 3, bytes(12 * 8 * 3, 0x33), {}};
    test_frame noise_plus_one = noise;
    for (auto& b : noise_plus_one.pixels)
        b = uint8_t(b + 1);

    // Delta type 4 replaces the pixels of the box, type 1 adds the IDAT's values to them.
    struct choice {
        const char* name;
        int32_t pos_x, extent_x;
        const test_frame& next;
        uint8_t delta_type;
    };
    const choice cases[] = {
        // Replacing noise by one colour: the pixels deflate far better than the differences.
        {"whole frame replaced", 0, 0, flat, 4},
        {"whole frame replaced on a wider canvas", 2, 3, flat, 4},
        // Noise plus one everywhere: the differences are all 1.
        {"whole frame added", 0, 0, noise_plus_one, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        scroll_plan plan;
        plan.pos_x = c.pos_x;
        plan.extent_x = c.extent_x;
        delta_run run(noise, &plan);
        ASSERT_EQ(run.place(c.next), 0);
        const auto chunks = run.new_chunks();
        ASSERT_EQ(types(chunks), "DHDR IDAT IEND");
        // The box's position counts from the canvas's left edge, not the window's: on the wider
        // canvas the same full-window change starts at column 2.
        EXPECT_EQ(chunks[0].data, cat({{0x00, 0x01, 0x01, c.delta_type}, be32(12), be32(8),
                                       be32(uint32_t(c.pos_x)), be32(0)}));
        bytes expected;
        // What the IDAT must inflate to: for each row a filter byte 0 and 36 bytes, either the new
        // pixels or their differences from the old ones.
        for (uint32_t y = 0; y < 8; ++y) {
            expected.push_back(0);
            for (size_t b = 0; b < 36; ++b) {
                const size_t at = y * 36 + b;
                expected.push_back(c.delta_type == 1 ? uint8_t(c.next.pixels[at] - noise.pixels[at])
                                                     : c.next.pixels[at]);
            }
        }
        EXPECT_EQ(inflate(chunks[1].data, expected.size()), expected);
        // Whichever form was written, the model ends up holding the new pixels themselves.
        EXPECT_EQ(run.window().pixels, c.next.pixels);
    }
}

TEST(DeltaFrame, DifferencesWrapModulo256)
{
    test_frame first{3, 2, 1, {0, 200, 5, 255, 1, 2}, bytes(768, 4)};
    delta_run run(first);
    test_frame next = first;
    next.pixels = {0, 10, 5, 0, 1, 2};  // (1, 0) 200 -> 10, (0, 1) 255 -> 0
    std::vector<uint8_t> difference;
    ASSERT_EQ(delta_compress(run.state, difference, next.pixels.data(), 3, 0, 0, 2, 2), 0);
    // The 2 by 2 box leaves out the third column. 10 - 200 is -190, which is 66 modulo 256, and 0
    // - 255 is -255, which is 1.
    EXPECT_EQ(inflate(difference, 6), (bytes{0, 0, uint8_t(10 - 200), 0, 1, 0}));
}
