// The project's own recordings of the kinds -z meets in the field (a
// terminal session, a document scrolled in a window, a desktop with menus and
// a dialog, sprites over a background): each shows what it stands for, so
// that a change to a generator cannot quietly drop the case it covers, and
// animpress's default and -z outputs of a short one play back to its frames
// in libmng and in the test player.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <set>

#include "tests/support/desktop_recording.h"
#include "tests/support/document_recording.h"
#include "tests/support/libmng_roundtrip.h"
#include "tests/support/process.h"
#include "tests/support/sprite_recording.h"
#include "tests/support/terminal_recording.h"

using namespace mngtest;

namespace {

size_t colour_count(const test_frame& f)
{
    std::set<uint32_t> seen;
    for (size_t p = 0; p + 2 < f.pixels.size(); p += 3)
        seen.insert(uint32_t(f.pixels[p]) << 16 | uint32_t(f.pixels[p + 1]) << 8 | f.pixels[p + 2]);
    return seen.size();
}

const uint8_t* row_of(const test_frame& f, uint32_t y)
{
    return &f.pixels[size_t(y) * f.width * f.pixel_size];
}

bool rows_equal(const test_frame& a, uint32_t ya, const test_frame& b, uint32_t yb, uint32_t x0, uint32_t x1)
{
    const size_t s = a.pixel_size;
    return std::equal(row_of(a, ya) + x0 * s, row_of(a, ya) + x1 * s, row_of(b, yb) + x0 * s);
}

bool row_plain(const test_frame& f, uint32_t y)
{
    const uint8_t* r = row_of(f, y);
    for (size_t i = 3; i < size_t(f.width) * 3; ++i)
        if (r[i] != r[i % 3])
            return false;
    return true;
}

// The rows of `now` holding something other than one colour that equal the
// rows d pixels lower in `before`: text moved up by d.
uint32_t rows_moved_up(const test_frame& before, const test_frame& now, uint32_t d)
{
    uint32_t n = 0;
    for (uint32_t y = 0; y + d < now.height; ++y)
        if (!row_plain(now, y) && rows_equal(now, y, before, y + d, 0, now.width))
            ++n;
    return n;
}

}  // namespace

// The terminal: anti-aliased text in many colours, and output that scrolls
// the screen by one, two and three text lines at once.
TEST(GeneratedRecordings, TerminalScrollsByWholeTextLines)
{
    const terminal_shape shape{640, 400, 100, 1};
    EXPECT_GT(colour_count(terminal_frame(shape, 50)), 256u);
    std::set<uint32_t> jumps;
    test_frame before = terminal_frame(shape, 0);
    for (uint32_t k = 1; k < shape.frames; ++k) {
        const test_frame now = terminal_frame(shape, k);
        for (uint32_t lines = 1; lines <= 3; ++lines)
            if (rows_moved_up(before, now, lines * terminal_line_height) > 200)
                jumps.insert(lines);
        before = now;
    }
    EXPECT_EQ(jumps, (std::set<uint32_t>{1, 2, 3}));
}

// The document: still for longer than -z's first probe looks, then steps of
// one text line inside bars and a pointer that do not move.
TEST(GeneratedRecordings, DocumentStepsByLinesInsideStillBars)
{
    const document_shape shape{640, 480, 120, 1, 51};
    const test_frame first = document_frame(shape, 0);
    EXPECT_GT(colour_count(first), 256u);
    uint32_t steps = 0;
    for (uint32_t k = 1; k < shape.frames; ++k) {
        SCOPED_TRACE(k);
        const uint32_t was = document_top_line(shape, k - 1), top = document_top_line(shape, k);
        if (k < shape.still_frames) {
            EXPECT_EQ(top, 0u);
        } else if (k == shape.still_frames) {
            EXPECT_EQ(top, 1u) << "the first step comes right after the stillness";
        }
        EXPECT_LE(std::max(top, was) - std::min(top, was), 1u);
        if (top == was + 1) {
            ++steps;
            // The text area of frame k is that of frame k-1 a line lower,
            // up to the pointer's rows; the bars are those of the first frame.
            const test_frame a = document_frame(shape, k - 1), b = document_frame(shape, k);
            const uint32_t text_right = shape.width - document_scrollbar_width;
            uint32_t moved = 0;
            for (uint32_t y = document_title_height; y + document_line_height < shape.height - document_status_height;
                 ++y)
                moved += rows_equal(b, y, a, y + document_line_height, 0, text_right);
            EXPECT_GT(moved, 350u);
            for (uint32_t y = 0; y < document_title_height; ++y)
                EXPECT_TRUE(rows_equal(b, y, first, y, 0, shape.width));
            for (uint32_t y = shape.height - document_status_height; y < shape.height; ++y)
                EXPECT_TRUE(rows_equal(b, y, first, y, 0, shape.width));
        }
    }
    EXPECT_GE(steps, 6u);
}

// A window too narrow for the text's usual lines is made all the same (it
// once never came back), and still scrolls by lines.
TEST(GeneratedRecordings, DocumentOfANarrowWindowStillScrolls)
{
    const document_shape shape{320, 200, 40, 1, 20};
    const test_frame first = document_frame(shape, 0);
    EXPECT_EQ(first.width, 320u);
    EXPECT_EQ(first.height, 200u);
    EXPECT_EQ(document_top_line(shape, shape.still_frames), 1u);
    EXPECT_FALSE(document_file(shape).empty());
}

// The desktop: a menu opens and follows the pointer along the bar, the
// dialog appears and goes after a button is pressed, and the pointer moves
// a few pixels a frame.
TEST(GeneratedRecordings, DesktopOpensMenusAndADialog)
{
    const desktop_shape shape{800, 600, 200, 1};
    const std::vector<desktop_state> script = desktop_script(shape);
    ASSERT_EQ(script.size(), shape.frames);
    std::set<int32_t> menus;
    bool dialog_came = false, dialog_went = false, pressed = false, checked = false;
    for (size_t k = 1; k < script.size(); ++k) {
        const desktop_state& was = script[k - 1];
        const desktop_state& s = script[k];
        if (s.menu >= 0)
            menus.insert(s.menu);
        dialog_came |= s.dialog && !was.dialog;
        dialog_went |= was.dialog && !s.dialog;
        pressed |= s.dialog && s.pressed;
        checked |= s.checked;
        EXPECT_LE(std::abs(s.pointer_x - was.pointer_x) + std::abs(s.pointer_y - was.pointer_y), 60) << k;
    }
    EXPECT_GE(menus.size(), 2u);
    EXPECT_TRUE(dialog_came && dialog_went && pressed && checked);
    EXPECT_GT(colour_count(desktop_frame(shape, 0)), 256u);
}

// The sprites: palette frames of fewer than 256 colours; no frame repeats the
// one before, and each differs from the first only where sprites are.
TEST(GeneratedRecordings, SpritesMoveOverAStillBackground)
{
    const sprite_shape shape{400, 300, 60};
    const test_frame first = sprite_frame(shape, 0);
    ASSERT_EQ(first.pixel_size, 1u);
    EXPECT_LE(first.palette.size(), 256u * 3);
    test_frame before = first;
    for (uint32_t k = 1; k < shape.frames; ++k) {
        SCOPED_TRACE(k);
        const test_frame now = sprite_frame(shape, k);
        EXPECT_NE(now.pixels, before.pixels);
        EXPECT_EQ(now.palette, first.palette);
        size_t changed = 0;
        for (size_t i = 0; i < now.pixels.size(); ++i) {
            changed += now.pixels[i] != first.pixels[i];
            ASSERT_LT(now.pixels[i], sprite_palette_size);
        }
        EXPECT_LT(changed, now.pixels.size() / 25);
        before = now;
    }
}

namespace {

struct recording_case {
    std::string name;
    bytes (*make)();
    std::vector<std::string> options;
};

void PrintTo(const recording_case& c, std::ostream* os)
{
    *os << round_trip_label(c.name, c.options);
}

std::string case_name(const testing::TestParamInfo<recording_case>& info)
{
    return round_trip_name(info.param.name, info.param.options);
}

// Short enough for a test, long enough for the case: the terminal scrolls
// from frame 81, the document from frame 51, the desktop's dialog comes and
// goes by frame 140 and a second menu opens by 190.
bytes short_terminal()
{
    return terminal_file({640, 400, 100, 1});
}

bytes short_document()
{
    return document_file({640, 480, 80, 1, 51});
}

bytes short_desktop()
{
    return desktop_file({800, 600, 200, 1});
}

bytes short_sprites()
{
    return sprite_file({400, 300, 100});
}

bytes whole_sprites()
{
    return sprite_file({});
}

const std::vector<recording_case> cases = {
    {"terminal", short_terminal, {}}, {"terminal", short_terminal, {"-z"}},
    {"document", short_document, {}}, {"document", short_document, {"-z"}},
    {"desktop", short_desktop, {}},   {"desktop", short_desktop, {"-z"}},
    {"sprites", short_sprites, {}},   {"sprites", short_sprites, {"-z"}},
    // The whole recording: there -z stores the sprites' looks and shows them
    // by position.
    {"sprites_whole", whole_sprites, {"-z"}},
};

}  // namespace

class GeneratedRecordingRoundTrip : public testing::TestWithParam<recording_case> {};

TEST_P(GeneratedRecordingRoundTrip, PlaysBackToTheInput)
{
    scratch_dir dir;
    const std::string input = dir.file("in.mng");
    write_file(input, GetParam().make());
    check_round_trip(input, GetParam().options);
}

INSTANTIATE_TEST_SUITE_P(Generated, GeneratedRecordingRoundTrip, testing::ValuesIn(cases), case_name);
