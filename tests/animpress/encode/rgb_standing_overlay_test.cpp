// -z on a 24-bit canvas codes the frames that go as objects over the picture
// (a pointer) as deltas on one RGB object that stays over the whole picture,
// its tRNS colour the transparent one, over object 1 as the background image
// while that pays; the same for every -j, and played exactly by libmng and
// the player, also where the pointer crosses what deltas on object 1 drew.
#include <gtest/gtest.h>

#include "tests/support/libmng_roundtrip.h"
#include "tests/support/mng_builder.h"
#include "tests/support/process.h"
#include "tests/support/thread_outputs.h"

using namespace mngtest;

namespace {

// A 96x64 picture of more colours than a palette holds, over which a
// pointer of 8x12 pixels (black edge, white inside) moves 3 pixels a frame.
// With `text`, a dark bar is drawn into the picture at frame 8 and grows
// until frame 12 (deltas on object 1), and the pointer crosses it. With
// `nearly_black`, the pointer's edge is (0, 0, 1) from frame 12 on: the
// first colour the picture lacks, which the object took as its transparent
// one, so those frames must go in other forms.
std::vector<test_frame> pointer(uint32_t frames, bool text, bool nearly_black = false)
{
    std::vector<test_frame> out;
    for (uint32_t k = 0; k < frames; ++k) {
        test_frame f{96, 64, 3, bytes(96 * 64 * 3), {}};
        for (uint32_t y = 0; y < 64; ++y)
            for (uint32_t x = 0; x < 96; ++x) {
                uint8_t* p = f.pixels.data() + (size_t(y) * 96 + x) * 3;
                p[0] = uint8_t(40 + x);
                p[1] = uint8_t(60 + y * 2);
                p[2] = uint8_t(90 + (x + y) % 7);
                if (text && k >= 8 && y >= 20 && y < 28 && x >= 10 && x < 10 + 10 * std::min(k - 7, 5u) && x % 4 != 3)
                    p[0] = p[1] = p[2] = 30;
            }
        const uint32_t px = 4 + 3 * k % 80, py = 10 + k % 40;
        for (uint32_t y = 0; y < 12; ++y)
            for (uint32_t x = 0; x <= y * 2 / 3 && x < 8; ++x) {
                if (px + x >= 96 || py + y >= 64)
                    continue;
                const bool edge = x == 0 || x == y * 2 / 3 || y == 11;
                uint8_t* p = f.pixels.data() + (size_t(py + y) * 96 + px + x) * 3;
                p[0] = p[1] = edge ? 0 : 255;
                p[2] = edge ? (nearly_black && k >= 12 ? 1 : 0) : 255;
            }
        out.push_back(f);
    }
    return out;
}

bool standing_id(const bytes& data)
{
    return data.size() >= 2 && data[0] == 0xff && data[1] == 0xff;
}

struct standing_counts {
    size_t defined = 0;   // DEFIs of the standing object
    size_t rgb = 0;       // of those, RGB ones with a tRNS colour
    size_t deltas = 0;    // DHDRs on it
    size_t backs = 0;     // BACKs that make object 1 the background image
    size_t mode3 = 0;     // FRAMs to framing mode 3
};

standing_counts standing_counts_of(const bytes& file)
{
    standing_counts n;
    bool standing = false;
    for (const auto& c : parse_chunks(file)) {
        if (c.type == "DEFI")
            standing = standing_id(c.data);
        if (c.type == "DEFI" && standing)
            ++n.defined;
        if (c.type == "IHDR" && standing && c.data.size() == 13 && c.data[9] == 2)
            ++n.rgb;
        if (c.type == "DHDR" && standing_id(c.data))
            ++n.deltas;
        if (c.type == "BACK" && c.data == bytes{0, 0, 0, 0, 0, 0, 2, 0, 1, 0})
            ++n.backs;
        if (c.type == "FRAM" && c.data.size() == 1)
            n.mode3 += c.data[0] == 3;
    }
    return n;
}

}  // namespace

TEST(RgbStandingOverlay, APointerGoesAsDeltasOnOneRgbObjectAndPlaysExactly)
{
    struct standing_case {
        const char* what;
        std::vector<test_frame> frames;
        size_t min_deltas;
    };
    const std::vector<standing_case> cases = {
        {"a pointer over a still picture", pointer(30, false), 20},
        {"crossing what deltas on object 1 drew", pointer(30, true), 12},
        {"taking the transparent colour later", pointer(30, false, true), 8},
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
        EXPECT_EQ(n.rgb, 1u);
        EXPECT_GE(n.deltas, c.min_deltas);
        EXPECT_EQ(n.backs, 1u);
        EXPECT_GE(n.mode3, 1u);
        check_round_trip(in, {"-z", "-0"});
    }
}
