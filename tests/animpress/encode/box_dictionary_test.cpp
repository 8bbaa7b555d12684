// -z shows a change that happened before again from a stored object: the
// output holds the objects and SHOWs planned, and libmng shows every input
// frame at the middle of its time span (check_round_trip).
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "tests/support/libmng_roundtrip.h"
#include "tests/support/mng_builder.h"
#include "tests/support/process.h"

using namespace mngtest;

namespace {

// A 24x10 palette picture with a 2x2 ball (index 1) that runs right and back
// twice, so each step's box (old and new ball) comes again; with `pause`, the
// ball stands still for a few frames in the middle; with `recolour`, entry 1
// changes colour halfway.
std::vector<test_frame> ball(bool pause, bool recolour)
{
    bytes palette = {0, 0, 0, 200, 50, 50, 30, 30, 90};
    test_frame f{24, 10, 1, bytes(24 * 10, 2), palette};
    std::vector<test_frame> frames;
    std::vector<int> path;
    for (int lap = 0; lap < 2; ++lap) {
        for (int x = 2; x < 20; ++x)
            path.push_back(x);
        for (int x = 20; x > 2; --x)
            path.push_back(x);
    }
    for (size_t k = 0; k < path.size(); ++k) {
        test_frame g = f;
        for (int y = 4; y < 6; ++y)
            for (int x = path[k]; x < path[k] + 2; ++x)
                g.pixels[size_t(y) * 24 + size_t(x)] = 1;
        if (recolour && k >= path.size() / 2)
            g.palette[3] = 90;
        frames.push_back(g);
        if (pause && k == path.size() / 3)
            for (int i = 0; i < 3; ++i)
                frames.push_back(g);
    }
    return frames;
}

// A 64x40 RGB picture of noise (too many colours for -r) with two flat 8x8
// sprites in opposite corners that step 4 pixels right and change colour
// every frame: one box spans both, most of it stays as it was, and the
// sprites' new pixels are flat where their differences are noise.
std::vector<test_frame> corner_sprites()
{
    test_frame noise{64, 40, 3, bytes(64 * 40 * 3), {}};
    for (uint32_t i = 0; i < 64 * 40 * 3; ++i)
        noise.pixels[i] = uint8_t((i * 2654435761u) >> 13);
    std::vector<test_frame> frames;
    for (uint32_t k = 0; k < 8; ++k) {
        test_frame f = noise;
        for (const uint32_t top : {0u, 32u})
            for (uint32_t y = top; y < top + 8; ++y)
                for (uint32_t x = 4 * k + (top ? 24 : 0); x < 4 * k + (top ? 24 : 0) + 8; ++x) {
                    uint8_t* p = &f.pixels[(y * 64 + x) * 3];
                    p[0] = uint8_t(k * 30), p[1] = uint8_t(255 - k * 30), p[2] = uint8_t(k);
                }
        frames.push_back(f);
    }
    return frames;
}

// A 96x64 palette picture: a still strip of 4 colours at the top (indices 0
// to 3), below it a busy background of 12 colours, over which two round
// sprites of 3 colours in rings cross at different speeds. Every frame's box
// holds both sprites, most of it background that stays as it was, and
// neither their differences to the background (noise) nor their boxes (the
// background at their corners) code them as cheaply as their own pixels.
std::vector<test_frame> sprites_over_background()
{
    bytes palette;
    for (uint32_t i = 0; i < 19; ++i)
        palette.insert(palette.end(), {uint8_t(i * 13), uint8_t(255 - i * 11), uint8_t(i * i)});
    test_frame back{96, 64, 1, bytes(96 * 64), palette};
    for (uint32_t i = 0; i < 96 * 64; ++i)
        back.pixels[i] = i < 96 * 4 ? uint8_t(i / 24 % 4) : uint8_t(4 + ((i * 2654435761u) >> 17) % 12);
    std::vector<test_frame> frames;
    for (uint32_t k = 0; k < 20; ++k) {
        test_frame f = back;
        const int at[2][2] = {{int(2 + 3 * k), int(6 + k)}, {int(78 - 2 * k), int(46 - 2 * k)}};
        for (int s = 0; s < 2; ++s)
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 16; ++x) {
                    const int r2 = (2 * x - 15) * (2 * x - 15) + (2 * y - 15) * (2 * y - 15);
                    if (r2 <= 256)
                        f.pixels[size_t(at[s][1] + y) * 96 + size_t(at[s][0] + x)] = uint8_t(16 + (r2 / 90 + s) % 3);
                }
        frames.push_back(f);
    }
    return frames;
}

// A 160x64 RGB picture of a smooth many-colour gradient (too many colours
// for -r) on which a word is typed: each frame adds a 10x16 letter whose 5
// inks, brighter towards its strokes' middle, stand for anti-aliased text.
std::vector<test_frame> typed_word()
{
    test_frame f{160, 64, 3, bytes(160 * 64 * 3), {}};
    for (uint32_t y = 0; y < 64; ++y)
        for (uint32_t x = 0; x < 160; ++x) {
            uint8_t* p = &f.pixels[(y * 160 + x) * 3];
            p[0] = uint8_t(x * 3 / 2), p[1] = uint8_t(y * 4), p[2] = uint8_t((x + y) & 0xF8);
        }
    std::vector<test_frame> frames{f};
    for (uint32_t k = 0; k < 12; ++k) {
        const uint32_t left = 4 + 12 * k, top = 8 + 24 * (k % 2);
        for (uint32_t y = 0; y < 16; ++y)
            for (uint32_t x = 0; x < 10; ++x) {
                const uint32_t stroke = (((x + 11 * y + 173 * k) * 2654435761u) >> 23) % 9;
                if (stroke > 4)
                    continue;  // the background shows between the strokes
                uint8_t* p = &f.pixels[((top + y) * 160 + left + x) * 3];
                p[0] = p[1] = p[2] = uint8_t(40 * stroke + 60);
            }
        frames.push_back(f);
    }
    return frames;
}

// A 64x40 RGB picture of noise over which a 40x30 dialog of a smooth
// gradient opens, the noise still showing through one pixel in six (so it
// goes as an object with transparent pixels, over object 1); then a 20x16
// button in it is pressed: every pixel of its box changes, to more than 256
// colours, so it has neither transparent pixels nor a palette form.
std::vector<test_frame> dialog_button()
{
    test_frame f{64, 40, 3, bytes(64 * 40 * 3), {}};
    for (uint32_t i = 0; i < 64 * 40 * 3; ++i)
        f.pixels[i] = uint8_t((i * 2654435761u) >> 13);
    std::vector<test_frame> frames{f};
    for (uint32_t y = 5; y < 35; ++y)
        for (uint32_t x = 10; x < 50; ++x)
            if ((x + y) % 6 != 0) {
                uint8_t* p = &f.pixels[(y * 64 + x) * 3];
                p[0] = uint8_t(x * 5), p[1] = uint8_t(y * 7), p[2] = 90;
            }
    frames.push_back(f);
    for (uint32_t y = 12; y < 28; ++y)
        for (uint32_t x = 20; x < 40; ++x) {
            uint8_t* p = &f.pixels[(y * 64 + x) * 3];
            p[0] = uint8_t(x * 12 + 1), p[1] = uint8_t(y * 15 + 1), p[2] = 201;
        }
    frames.push_back(f);
    frames.push_back(f);
    return frames;
}

// A 96x64 RGB picture of a smooth gradient over which a dialog opens (the
// picture still showing through one pixel in six, so that it goes as an
// object over object 1), then a pointer of more than 256 colours (no palette
// form), a triangle in a 17x16 box, crosses it a pixel a frame for 70 frames.
std::vector<test_frame> pointer_over_dialog()
{
    test_frame f{96, 64, 3, bytes(96 * 64 * 3), {}};
    for (uint32_t y = 0; y < 64; ++y)
        for (uint32_t x = 0; x < 96; ++x) {
            uint8_t* p = &f.pixels[(y * 96 + x) * 3];
            p[0] = uint8_t(x * 2), p[1] = uint8_t(y * 3), p[2] = uint8_t(x + y);
        }
    std::vector<test_frame> frames{f};
    for (uint32_t y = 4; y < 60; ++y)
        for (uint32_t x = 4; x < 92; ++x)
            if ((x + y) % 6 != 0) {
                uint8_t* p = &f.pixels[(y * 96 + x) * 3];
                p[0] = uint8_t(200 + x % 7), p[1] = uint8_t(210 + y % 5), p[2] = 220;
            }
    frames.push_back(f);
    const test_frame dialog = f;
    for (uint32_t k = 0; k < 70; ++k) {
        f = dialog;
        for (uint32_t y = 0; y < 16; ++y)
            for (uint32_t x = 0; x <= y; ++x) {
                uint8_t* p = &f.pixels[((8 + k / 2 + y) * 96 + 6 + k + x) * 3];
                p[0] = uint8_t(x * 15), p[1] = uint8_t(y * 16), p[2] = uint8_t(x * y);
            }
        frames.push_back(f);
    }
    return frames;
}

// The one-time objects of an output that are palette images: those of
// colour type 3 after the key frame's, and whether any of them has a tRNS;
// and the deltas on objects other than 1 (a palette object with a
// transparent entry that stays, standing_overlay).
struct palette_objects {
    size_t count = 0;
    size_t with_trns = 0;
    size_t other_deltas = 0;
};

palette_objects palette_objects_of(const bytes& file)
{
    palette_objects n;
    bool key_seen = false, in_palette_object = false;
    for (const auto& c : parse_chunks(file)) {
        if (c.type == "IHDR") {
            in_palette_object = key_seen && c.data.size() == 13 && c.data[9] == 3;
            n.count += in_palette_object;
        } else if (c.type == "tRNS" && in_palette_object) {
            ++n.with_trns;
        } else if (c.type == "DHDR") {
            n.other_deltas += c.data.size() >= 2 && (c.data[0] != 0 || c.data[1] != 1);
        } else if (c.type == "IEND") {
            key_seen = true;
            in_palette_object = false;
        }
    }
    return n;
}

std::map<std::string, size_t> chunk_counts(const bytes& file)
{
    std::map<std::string, size_t> n;
    for (const auto& c : parse_chunks(file))
        ++n[c.type];
    return n;
}

}  // namespace

TEST(BoxDictionary, RepeatedBoxesAreShownFromStoredObjects)
{
    struct dictionary_case {
        const char* what;
        std::vector<test_frame> frames;
        size_t min_shows;   // SHOWs at least
        size_t max_dhdrs;   // deltas on object 1 at most
        size_t new_palettes;  // top-level PLTEs that bring a palette change to the objects after it
    };
    const std::vector<dictionary_case> cases = {
        // Two stored boxes (a step right, a step left) and a MOVE and SHOW per frame.
        {"a ball running back and forth", ball(false, false), 69, 0, 0},
        {"with a pause, merged after a SHOW", ball(true, false), 69, 0, 0},
        // The objects stored before show the ball's old colour: the change
        // goes as the one delta, and new ones are stored after it, under a
        // new top-level PLTE.
        {"a palette change that recolours the ball", ball(false, true), 66, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        scratch_dir dir;
        const std::string in = dir.file("in.mng"), out = dir.file("out.mng");
        write_file(in, mng_file(c.frames, false));
        const run_result r = run_program({ANIMPRESS_BIN, "-z", "-0", in, out});
        ASSERT_EQ(r.status, 0) << r.err;
        auto n = chunk_counts(read_file(out));
        EXPECT_GE(n["SHOW"], c.min_shows);
        EXPECT_LE(n["DHDR"], c.max_dhdrs);
        EXPECT_EQ(n["PLTE"], n["DEFI"] + 1 + c.new_palettes)
            << "the key frame's PLTE, the top-level ones, an empty one per object";
        check_round_trip(in, {"-z", "-0"});
    }
}

// On an RGB canvas a box seen once goes as an object whose unchanged pixels
// are a colour its tRNS makes transparent, when that is smaller than a delta
// on object 1: defined anew, or as a delta on the RGB object that stays over
// the picture with such a colour (rgb_standing_overlay_test).
TEST(BoxDictionary, SpreadChangesGoAsObjectsWithTransparentPixels)
{
    scratch_dir dir;
    const std::string in = dir.file("in.mng"), out = dir.file("out.mng");
    write_file(in, mng_file(corner_sprites(), false));
    const run_result r = run_program({ANIMPRESS_BIN, "-z", "-0", in, out});
    ASSERT_EQ(r.status, 0) << r.err;
    const bytes file = read_file(out);
    auto n = chunk_counts(file);
    const size_t on_others = palette_objects_of(file).other_deltas;
    EXPECT_EQ(n["tRNS"] + on_others, 7u);
    EXPECT_EQ(n["DHDR"] - on_others, 0u) << "deltas on object 1";
    check_round_trip(in, {"-z", "-0"});
}

// Where a box's unchanged pixels are many, a one-time object that shows the
// picture there may beat a delta: on a palette canvas as the canvas's
// palette with an index its tRNS makes transparent, on an RGB canvas whose
// box has few colours as a palette of those colours, entry 0 transparent.
// Either is chosen only where it comes out smaller, and plays exactly; on
// the palette canvas, after the first, as deltas on the object that stays.
TEST(BoxDictionary, FewColoursOverAPictureGoAsPaletteObjectsWithATransparentEntry)
{
    struct colour_case {
        const char* what;
        std::vector<test_frame> frames;
    };
    const std::vector<colour_case> cases = {
        {"sprites over a palette background", sprites_over_background()},
        {"a word typed over a gradient", typed_word()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        scratch_dir dir;
        const std::string in = dir.file("in.mng"), out = dir.file("out.mng");
        write_file(in, mng_file(c.frames, false));
        const run_result r = run_program({ANIMPRESS_BIN, "-z", "-0", in, out});
        ASSERT_EQ(r.status, 0) << r.err;
        const palette_objects n = palette_objects_of(read_file(out));
        EXPECT_GE(n.with_trns + n.other_deltas, c.frames.size() / 2);
        check_round_trip(in, {"-z", "-0"});
    }
}

// While an object stands over object 1, a delta on object 1 would redraw its
// changes too (the whole dialog, again): a change with no transparent pixels
// and no palette form goes as a plain object over the picture instead.
TEST(BoxDictionary, AChangeOverAnObjectGoesAsAPlainObjectRatherThanARedrawingDelta)
{
    scratch_dir dir;
    const std::string in = dir.file("in.mng"), out = dir.file("out.mng");
    write_file(in, mng_file(dialog_button(), false));
    const run_result r = run_program({ANIMPRESS_BIN, "-z", "-0", in, out});
    ASSERT_EQ(r.status, 0) << r.err;
    auto n = chunk_counts(read_file(out));
    EXPECT_EQ(n["DHDR"], 0u);
    EXPECT_EQ(n["DEFI"], 3u) << "object 1, the dialog, the button";
    check_round_trip(in, {"-z", "-0"});
}

// A pointer crossing a picture drawn over object 1, its RGB overlay a little
// larger each frame than a delta from the screen would be: once what that
// lost reaches what a delta pays to catch object 1 up (the dialog again), the
// delta is paid and the pointer goes on as deltas.
TEST(BoxDictionary, OverlaysThatLoseToDeltasFromTheScreenLetObject1CatchUp)
{
    scratch_dir dir;
    const std::string in = dir.file("in.mng"), out = dir.file("out.mng");
    const std::vector<test_frame> frames = pointer_over_dialog();
    write_file(in, mng_file(frames, false));
    const run_result r = run_program({ANIMPRESS_BIN, "-z", "-0", in, out});
    ASSERT_EQ(r.status, 0) << r.err;
    auto n = chunk_counts(read_file(out));
    EXPECT_GE(n["DHDR"], (frames.size() - 2) / 2);
    check_round_trip(in, {"-z", "-0"});
}
