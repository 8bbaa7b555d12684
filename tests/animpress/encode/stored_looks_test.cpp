// -z on sprites over a still background: each look of a sprite stored once
// and shown again by position over the first frame as the background image,
// kept only where the whole file comes out smaller; the same for every -j,
// and played exactly by libmng and the player.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/support/libmng_roundtrip.h"
#include "tests/support/mng_builder.h"
#include "tests/support/process.h"
#include "tests/support/thread_outputs.h"

using namespace mngtest;

namespace {

constexpr uint32_t width = 96, height = 64;

// A busy background of 8 colours (indices 0 to 7) and sprites of 12 x 12 in
// two looks (colours 8 to 11, never the background's). Sprite 1 walks to the
// right by 3 px a frame, its look changing every 4 frames; everything stands
// still in frames 20 to 24 (repeats), and from frame 30 to 35 every sprite is
// gone (the picture is the first frame's again, and stays). From frame 40 on,
// sprite 2 in the same look as sprite 1 walks below it (one look drawn twice
// in a frame), and another beside it. Others walk to the left or stand,
// changing their looks every few frames: most frames keep most looks. With `late`, the palette
// changes at frame 10: the form does not apply.
std::vector<test_frame> walk(uint32_t frames, bool late = false)
{
    std::vector<test_frame> out;
    for (uint32_t k = 0; k < frames; ++k) {
        bytes palette;
        for (uint32_t i = 0; i < 12; ++i)
            palette.insert(palette.end(), {uint8_t(i * 21), uint8_t(255 - i * 19), uint8_t(late && k >= 10 ? i : i * i)});
        test_frame f{width, height, 1, bytes(width * height), palette};
        for (uint32_t i = 0; i < width * height; ++i)
            f.pixels[i] = uint8_t(((i * 2654435761u) >> 13) % 8);
        const uint32_t t = k >= 20 && k <= 24 ? 20 : k;
        const auto sprite = [&](uint32_t x0, uint32_t y0, uint32_t look) {
            for (uint32_t y = 0; y < 12; ++y)
                for (uint32_t x = 0; x < 12; ++x) {
                    const uint32_t px = x0 + x, py = y0 + y;
                    const bool inside = (x + y + look) % 5 != 0 && x + y > 2;
                    if (inside && px < width && py < height)
                        f.pixels[py * width + px] = uint8_t(8 + (x * 3 + y + look * 2) % 4);
                }
        };
        if (k < 30 || k > 35) {
            sprite((3 * t) % 36, 2, t / 4 % 2);
            sprite(36 - (2 * t) % 36, 34, t / 3 % 3);
            sprite(40, 50, t / 5 % 3);
            sprite(60, 2, t / 6 % 3);
        }
        if (k >= 40) {
            sprite((2 * t) % 36, 18, t / 4 % 2);
            sprite(48 + t % 36, 18, t / 7 % 3);
        }
        out.push_back(f);
    }
    return out;
}

struct looks_counts {
    bool mode4_first = false;  // the first chunk after the global palette is FRAM mode 4
    size_t backs = 0;          // BACKs that make object 1 the background image
    size_t moves = 0;
    size_t shows = 0;
    size_t delays = 0;         // FRAMs with a delay of their own
};

looks_counts looks_counts_of(const bytes& file)
{
    looks_counts n;
    const auto chunks = parse_chunks(file);
    n.mode4_first = chunks.size() > 2 && chunks[1].type == "PLTE" && chunks[2].type == "FRAM" &&
                    !chunks[2].data.empty() && chunks[2].data[0] == 4;
    for (const auto& c : chunks) {
        n.backs += c.type == "BACK" && c.data == bytes{0, 0, 0, 0, 0, 0, 2, 0, 1, 0};
        n.moves += c.type == "MOVE";
        n.shows += c.type == "SHOW";
        n.delays += c.type == "FRAM" && c.data.size() == 10;
    }
    return n;
}

}  // namespace

TEST(StoredLooks, SpritesLooksAreStoredOnceAndShownByPositionWhereThatIsSmaller)
{
    struct looks_case {
        const char* what;
        std::vector<test_frame> frames;
        bool looks;  // the looks form is taken
    };
    const std::vector<looks_case> cases = {
        {"sprites that walk, pause, leave and come back in pairs", walk(90), true},
        {"a palette that changes", walk(90, true), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        scratch_dir dir;
        const std::string in = dir.file("in.mng");
        write_file(in, mng_file(c.frames, false));
        const bytes one = output_on_thread_counts(dir, in, {"-z", "-0"});
        ASSERT_FALSE(one.empty());
        const looks_counts n = looks_counts_of(one);
        EXPECT_EQ(n.mode4_first, c.looks);
        if (c.looks) {
            EXPECT_EQ(n.backs, 1u);
            EXPECT_GE(n.moves, 20u);
            EXPECT_GE(n.shows, 40u);
            // The pause and the time the sprite is gone: frames of their own delay.
            EXPECT_GE(n.delays, 2u);
        } else {
            EXPECT_EQ(n.moves, 0u);
        }
        check_round_trip(in, {"-z", "-0"});
    }
}
