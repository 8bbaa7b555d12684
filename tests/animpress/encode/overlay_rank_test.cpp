// The first overlay of a large RGB box over object 1 must win by a margin,
// judged by the engine's sizes where the quick ones leave it in doubt; every
// other choice keeps the plain comparison and the usual window.
#include "animpress/encode/overlay_rank.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

constexpr size_t large = size_t(1) << 16;

}  // namespace

TEST(FirstOverlay, AppliesOnlyToALargeRgbOverlayWhileObject1Shows)
{
    struct applies_case {
        const char* what;
        uint32_t pixel_size;
        bool shown;
        bool rgb_overlay;
        size_t box_bytes;
        bool applies;
    };
    const applies_case cases[] = {
        {"a large RGB overlay over object 1 shown", 3, true, true, large, true},
        {"overlays already stand over object 1", 3, false, true, large, false},
        {"a palette canvas", 1, true, true, large, false},
        {"a plain object, no transparent pixels", 3, true, false, large, false},
        {"a small box, whose lag is counted frame by frame", 3, true, true, large - 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const first_overlay f = first_overlay_take(c.pixel_size, c.shown, c.rgb_overlay, c.box_bytes, large);
        EXPECT_EQ(f.applies, c.applies);
        if (!c.applies) {
            EXPECT_EQ(f.close_percent(4, 1000, 1100), 4u);
            EXPECT_TRUE(f.wins(999, 1000));
            EXPECT_FALSE(f.wins(1000, 1000));
        }
    }
}

TEST(FirstOverlay, WinsOnlyByTheMarginAndWidensTheWindowOnlyWhereItLeadsByQuickSizes)
{
    const first_overlay f = first_overlay_take(3, true, true, large, large);
    struct size_case {
        uint64_t overlay;
        uint64_t delta;
        bool wins;
    };
    // testsrc2_rgb_640's first overlay: 28,227 bytes against a delta of
    // 28,635 from the engine, a 1.4 % win that its lag lost many times over.
    const size_case cases[] = {
        {28227, 28635, false}, {1000, 1000, false}, {920, 1000, false}, {919, 1000, true}, {500, 1000, true},
        {1100, 1000, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.overlay) + " against " + std::to_string(c.delta));
        EXPECT_EQ(f.wins(c.overlay, c.delta), c.wins);
    }
    // Zlib ranks the overlay 5 % below the delta there: the engine decides.
    EXPECT_GE(f.close_percent(4, 31152, 32889), 16u);
    // Where the delta leads by quick sizes the engine ranks it lower still.
    EXPECT_EQ(f.close_percent(4, 32889, 31152), 4u);
    EXPECT_EQ(f.close_percent(20, 31152, 32889), 20u) << "never narrower than the usual window";
}
