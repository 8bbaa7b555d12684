// -z on a palette canvas codes its palette overlays as deltas on one object
// that stays over the whole picture: defined once, then a DHDR, IDAT and IEND
// a frame, in framing mode 3 over object 1 as the background image while
// that pays, the same for every -j, and played exactly by libmng and the
// player even where other forms have drawn over it in between.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/support/libmng_roundtrip.h"
#include "tests/support/mng_builder.h"
#include "tests/support/process.h"
#include "tests/support/thread_outputs.h"

using namespace mngtest;

namespace {

// A 96x64 palette picture: a busy background of 12 colours (indices 4 to
// 15), over which two round sprites of 3 colours (16 to 18) cross. With
// `flash`, from frame 10 on the top half of the background is of one colour
// (index 0), and other forms draw over the picture for a while: the
// standing object's pixels from before no longer show there. With `pause`,
// the sprites stand still from frame 20 to 24: repeats, merged into one
// frame with a delay of its own.
std::vector<test_frame> sprites(uint32_t frames, bool flash, bool pause = false)
{
    bytes palette;
    for (uint32_t i = 0; i < 19; ++i)
        palette.insert(palette.end(), {uint8_t(i * 13), uint8_t(255 - i * 11), uint8_t(i * i)});
    std::vector<test_frame> out;
    for (uint32_t k = 0; k < frames; ++k) {
        test_frame f{96, 64, 1, bytes(96 * 64), palette};
        for (uint32_t i = 0; i < 96 * 64; ++i)
            f.pixels[i] = flash && k >= 10 && i < 96 * 32 ? 0 : uint8_t(4 + ((i * 2654435761u) >> 17) % 12);
        const uint32_t t = pause && k > 20 ? std::max(20u, k - 4) : k;
        const int at[2][2] = {{int(2 + 3 * t), int(6 + t)}, {int(78 - 2 * t), int(46 - 2 * t)}};
        for (int s = 0; s < 2; ++s)
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 16; ++x) {
                    const int r2 = (2 * x - 15) * (2 * x - 15) + (2 * y - 15) * (2 * y - 15);
                    const int px = at[s][0] + x, py = at[s][1] + y;
                    if (r2 <= 256 && px >= 0 && py >= 0 && px < 96 && py < 64)
                        f.pixels[size_t(py) * 96 + size_t(px)] = uint8_t(16 + (r2 / 90 + s) % 3);
                }
        out.push_back(f);
    }
    return out;
}

// The standing object is the one whose id no stored box reaches.
bool standing_id(const bytes& data)
{
    return data.size() >= 2 && data[0] == 0xff && data[1] == 0xff;
}

struct standing_counts {
    size_t defined = 0;         // DEFIs of the standing object
    size_t deltas = 0;          // DHDRs on it
    size_t after_others = 0;    // of those, the ones after another object or a delta on object 1 was drawn
    size_t backs = 0;           // BACKs that make object 1 the background image
    size_t mode3 = 0;           // FRAMs to framing mode 3 and back to 1
    size_t mode1 = 0;
};

standing_counts standing_counts_of(const bytes& file)
{
    standing_counts n;
    bool others = false, key = true;
    for (const auto& c : parse_chunks(file)) {
        if (c.type == "DEFI" && standing_id(c.data))
            ++n.defined;
        else if ((c.type == "DEFI" || c.type == "DHDR" || c.type == "SHOW") && !key && !standing_id(c.data))
            others = true;
        if (c.type == "DHDR" && standing_id(c.data)) {
            ++n.deltas;
            n.after_others += others;
        }
        if (c.type == "IEND")
            key = false;
        if (c.type == "BACK" && c.data == bytes{0, 0, 0, 0, 0, 0, 2, 0, 1, 0})
            ++n.backs;
        if (c.type == "FRAM" && c.data.size() == 1) {
            n.mode3 += c.data[0] == 3;
            n.mode1 += c.data[0] == 1;
        }
    }
    return n;
}

}  // namespace

TEST(StandingOverlay, OverlaysGoAsDeltasOnOneObjectAndPlayExactly)
{
    struct standing_case {
        const char* what;
        std::vector<test_frame> frames;
        size_t min_deltas;
        bool after_others;  // some come after other forms drew over the picture
    };
    const std::vector<standing_case> cases = {
        {"sprites over a still background", sprites(40, false), 25, false},
        {"the background changes under them", sprites(40, true), 15, true},
        {"with a pause", sprites(44, false, true), 25, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        scratch_dir dir;
        const std::string in = dir.file("in.mng");
        write_file(in, mng_file(c.frames, false));
        const bytes one = output_on_thread_counts(dir, in, {"-z", "-0"});
        ASSERT_FALSE(one.empty());
        const standing_counts n = standing_counts_of(one);
        EXPECT_EQ(n.defined, 1u);
        EXPECT_GE(n.deltas, c.min_deltas);
        if (c.after_others) {
            EXPECT_GT(n.after_others, 0u);
        }
        // Defined over the key frame: over object 1 from the start;
        // the frames of other forms go in mode 1 again.
        EXPECT_EQ(n.backs, 1u);
        EXPECT_GE(n.mode3, 1u);
        EXPECT_GE(n.mode1, 1u);
        check_round_trip(in, {"-z", "-0"});
    }
}
