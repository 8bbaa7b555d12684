// -z keeps its stored boxes across a palette change that leaves their
// colours as they were: the boxes that use a recoloured entry are retired,
// the others are shown again after the change, and every output plays as
// its input in libmng and the player.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <set>

#include "animpress/encode/box_dictionary.h"
#include "animpress/encode/box_palette.h"
#include "animpress/encode/encoder_state.h"
#include "tests/support/growing_palette.h"
#include "tests/support/libmng_roundtrip.h"
#include "tests/support/mng_builder.h"
#include "tests/support/process.h"

using namespace mngtest;

namespace {

stored_box box_of(uint16_t id, const bytes& indices)
{
    stored_box s;
    s.id = id;
    s.width = uint32_t(indices.size());
    s.height = 1;
    s.pixels = indices;
    return s;
}

// What an output does with its stored objects around its palette changes
// (a PPLT or PLTE in a delta on object 1).
struct palette_story {
    size_t changes = 0;
    size_t shows_after_a_change = 0;
    size_t old_shows = 0;  // SHOWs of an object defined before the change last before them
};

palette_story story_of(const bytes& file)
{
    palette_story s;
    std::set<uint16_t> before_change, defined;
    bool in_delta = false, key_seen = false;
    for (const auto& c : parse_chunks(file)) {
        if (c.type == "DHDR") {
            in_delta = true;
        } else if (c.type == "IEND") {
            in_delta = false;
            key_seen = true;
        } else if (in_delta && (c.type == "PPLT" || c.type == "PLTE")) {
            ++s.changes;
            before_change.insert(defined.begin(), defined.end());
        } else if (key_seen && c.type == "DEFI" && c.data.size() >= 2) {
            defined.insert(uint16_t(c.data[0] << 8 | c.data[1]));
        } else if (c.type == "SHOW" && c.data.size() >= 2 && s.changes != 0) {
            ++s.shows_after_a_change;
            s.old_shows += before_change.count(uint16_t(c.data[0] << 8 | c.data[1]));
        }
    }
    return s;
}

}  // namespace

// The player holds entries 0 to 3; boxes use {0, 1}, {2} and {3, 0}. A
// change retires the boxes that use an entry it recolours, and has the next
// object bring the new palette.
TEST(BoxPalette, RetiresTheBoxesThatUseARecolouredEntryAndNoOther)
{
    const bytes held = {0, 0, 0, 10, 10, 10, 20, 20, 20, 30, 30, 30};
    struct change_case {
        const char* what;
        bytes palette;
        std::vector<bool> kept;
    } cases[] = {
        {"entries added", {0, 0, 0, 10, 10, 10, 20, 20, 20, 30, 30, 30, 40, 40, 40}, {true, true, true}},
        {"entry 2 recoloured", {0, 0, 0, 10, 10, 10, 25, 20, 20, 30, 30, 30}, {true, false, true}},
        {"entries 1 and 3 recoloured, one added", {0, 0, 0, 11, 10, 10, 20, 20, 20, 30, 31, 30, 9, 9, 9},
         {false, true, false}},
        {"a shorter palette: the entries past it keep their colours", {0, 0, 0, 10, 10, 10}, {true, true, true}},
        {"entry 0 recoloured", {1, 0, 0, 10, 10, 10, 20, 20, 20, 30, 30, 30}, {false, true, false}},
    };
    for (const change_case& c : cases) {
        SCOPED_TRACE(c.what);
        encoder_state state;
        std::copy(held.begin(), held.end(), state.player_palette.begin());
        state.player_entries = 4;
        box_dictionary d;
        d.boxes = {box_of(3, {0, 1, 1}), box_of(4, {2}), box_of(5, {3, 3, 0})};
        d.stored_bytes = 6;
        d.global_palette_written = true;
        box_palette_change(d, state, c.palette.data(), uint32_t(c.palette.size()));
        ASSERT_EQ(d.boxes.size(), 3u) << "a retired box still counts: the player holds it";
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(d.boxes[i].width != 0, c.kept[i]) << "box " << i;
            EXPECT_EQ(d.boxes[i].pixels.empty(), !c.kept[i]) << "box " << i;
        }
        EXPECT_EQ(d.stored_bytes, 6u);
        EXPECT_FALSE(d.global_palette_written);
        // The top-level PLTE written before the change holds what the player held.
        EXPECT_TRUE(d.written.known);
        EXPECT_EQ(d.written.entries, 4u);
        EXPECT_TRUE(std::equal(held.begin(), held.end(), d.written.colours.begin()));
    }
}

// The top-level PLTE written last holds entries 0 to 3; the player's palette
// recolours entry 2 and adds entry 4. An object made now needs a new one only
// where it uses entry 2 or 4.
TEST(BoxPalette, AnObjectTakesTheTopLevelPaletteWrittenBeforeWhereItHoldsItsColours)
{
    const bytes written = {0, 0, 0, 10, 10, 10, 20, 20, 20, 30, 30, 30};
    const bytes now = {0, 0, 0, 10, 10, 10, 25, 20, 20, 30, 30, 30, 40, 40, 40};
    struct object_case {
        const char* what;
        bool known;  // a top-level PLTE came before the change
        bytes indices;
        bool takes_new;
    } cases[] = {
        {"entries as they were", true, {0, 1, 3, 3}, false},
        {"a recoloured entry", true, {0, 2}, true},
        {"an added entry", true, {4, 1}, true},
        {"no top-level PLTE before the change", false, {0, 1}, true},
    };
    for (const object_case& c : cases) {
        SCOPED_TRACE(c.what);
        encoder_state state;
        std::copy(now.begin(), now.end(), state.player_palette.begin());
        state.player_entries = 5;
        box_dictionary d;
        d.written.known = c.known;
        d.written.entries = 4;
        std::copy(written.begin(), written.end(), d.written.colours.begin());
        frame_plan plan;
        plan.key = true;
        plan.global_palette = now;
        // The object's indices as the second row of a frame two rows high.
        bytes frame(c.indices.size() * 2, 0);
        std::copy(c.indices.begin(), c.indices.end(), frame.begin() + std::ptrdiff_t(c.indices.size()));
        box_palette_object(d, state, plan, frame.data(), c.indices.size(), 0, 1, uint32_t(c.indices.size()), 1);
        EXPECT_EQ(plan.global_palette.empty(), !c.takes_new);
        if (c.takes_new) {
            EXPECT_EQ(plan.global_palette, now);
        }
    }
    // A frame of several layers may bring the new PLTE with a later object.
    box_dictionary d;
    frame_plan plan;
    plan.key = true;
    plan.more_layers.resize(2);
    plan.more_layers[1].key = true;
    plan.more_layers[1].global_palette = now;
    box_palette_commit(d, plan);
    EXPECT_TRUE(d.global_palette_written);
}

// Recordings whose palette changes later: stored objects made before a
// change are shown after it, and the output plays as its input. On 24-bit,
// things of 63 colours that come and go: -r gives the colours of those that
// came slots that those that left had, on most frames, and objects whose
// slots it gives away are retired.
TEST(BoxPalette, StoredObjectsAreShownAfterChangesThatKeepTheirColours)
{
    growing_palette_shape coming_and_going{200, 150, 130, 12, 10, 0, 60, 25, true};
    struct recording_case {
        const char* what;
        growing_palette_shape shape;
        size_t min_changes;
        size_t min_shows_after;  // SHOWs after the first change
        size_t min_old_shows;    // SHOWs of objects made before the last change
    } cases[] = {
        {"a palette that grows as things appear", {200, 150, 90, 6, 15, 0}, 5, 90, 45},
        {"and an entry only still pixels use recoloured", {200, 150, 90, 6, 15, 10}, 10, 90, 45},
        {"-r on 24-bit things of many colours that come and go", coming_and_going, 40, 5, 1},
    };
    for (const recording_case& c : cases) {
        SCOPED_TRACE(c.what);
        scratch_dir dir;
        const std::string in = dir.file("in.mng"), out = dir.file("out.mng");
        write_file(in, growing_palette_file(c.shape));
        const run_result r = run_program({ANIMPRESS_BIN, "-z", "-0", in, out});
        ASSERT_EQ(r.status, 0) << r.err;
        const palette_story s = story_of(read_file(out));
        EXPECT_GE(s.changes, c.min_changes);
        EXPECT_GE(s.shows_after_a_change, c.min_shows_after);
        EXPECT_GE(s.old_shows, c.min_old_shows);
        check_round_trip(in, {"-z", "-0"});
    }
}
