// The tolerant reader (-a): the same bytes as the strict reader where that one
// takes the file, the PNG forms it takes beyond (each played back in libmng),
// the metadata it carries over, and a table of what it refuses.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "animpress/run_flow.h"
#include "tests/support/in_process_run.h"
#include "tests/support/libmng_any_roundtrip.h"
#include "tests/support/libmng_any_timeline.h"
#include "tests/support/libmng_fixtures.h"
#include "tests/support/libmng_roundtrip.h"
#include "tests/support/mng_builder.h"
#include "tests/support/png_image_builder.h"
#include "tests/support/process.h"

using namespace mngtest;
namespace fs = std::filesystem;

namespace {

const bytes old_output = {'o', 'l', 'd', '\n'};

using outcome = in_process_outcome;

outcome run_in_process(const bytes& input, const std::vector<std::string>& options)
{
    return animpress_in_process(input, options, old_output);
}

std::vector<std::string> with_any(std::vector<std::string> options)
{
    options.insert(options.begin(), "-a");
    return options;
}

// The failure contract: one message line, the summary line, TO_FILE as it was.
void expect_refused(const outcome& o, const std::string& message, bool analyzing = false)
{
    EXPECT_EQ(o.status, 1);
    const std::string summary = analyzing ? "Error analyzing " : "Error converting ";
    ASSERT_EQ(o.err.rfind(message + "\n" + summary, 0), 0u) << o.err;
    const std::string rest = o.err.substr(message.size() + 1);
    EXPECT_EQ(rest.find('\n'), rest.size() - 1) << "more than one message line:\n" << o.err;
    EXPECT_EQ(o.output, old_output) << "TO_FILE was changed";
    EXPECT_TRUE(o.only_two_files) << "a temporary file was left behind";
}

test_frame rgb_frame(uint32_t w, uint32_t h, uint8_t seed)
{
    test_frame f{w, h, 3, bytes(size_t(w) * h * 3), {}};
    for (size_t i = 0; i < f.pixels.size(); ++i)
        f.pixels[i] = uint8_t(seed * 31 + i * 7 + i / 5);
    return f;
}

test_frame palette_frame(uint32_t w, uint32_t h, uint8_t seed, uint8_t entries)
{
    test_frame f{w, h, 1, bytes(size_t(w) * h), {}};
    for (size_t i = 0; i < f.pixels.size(); ++i)
        f.pixels[i] = uint8_t((seed + i * 3) % entries);
    for (uint8_t i = 0; i < entries; ++i)
        f.palette.insert(f.palette.end(), {uint8_t(i * 40 + seed), uint8_t(seed * 3), uint8_t(255 - i)});
    return f;
}

bytes text(const std::string& key, const std::string& value)
{
    bytes data(key.begin(), key.end());
    data.push_back(0);
    data.insert(data.end(), value.begin(), value.end());
    return chunk("tEXt", data);
}

bytes head(uint32_t w, uint32_t h, uint32_t profile = 1)
{
    return cat({signature(), chunk("MHDR", mhdr_data(w, h, 30, profile))});
}

const bytes mend = chunk("MEND", {});

// A FRAM of a framing mode, a delay of `delay` ticks from here on, and when
// `clip` is given (left, right, top, bottom) that clipping for the next
// subframe only (clip_change 1) or from here on (2), given as boundaries or
// (relative) as what to add to the default ones.
bytes fram(uint8_t mode, uint32_t delay = 2, const std::vector<int32_t>& clip = {}, uint8_t clip_change = 1,
           bool relative = false)
{
    bytes data = {mode, 0, 2, 0, uint8_t(clip.empty() ? 0 : clip_change), 0};
    const bytes d = be32(delay);
    data.insert(data.end(), d.begin(), d.end());
    if (!clip.empty()) {
        data.push_back(relative ? 1 : 0);
        for (int32_t v : clip) {
            const bytes b = be32(uint32_t(v));
            data.insert(data.end(), b.begin(), b.end());
        }
    }
    return chunk("FRAM", data);
}

// A DEFI of object 0 that places the images after it at x, y.
bytes defi_at(int32_t x, int32_t y)
{
    return chunk("DEFI", cat({{0, 0, 0, 0}, be32(uint32_t(x)), be32(uint32_t(y))}));
}

// A w x h RGB image of one colour.
bytes flat_rgb(uint32_t w, uint32_t h, uint8_t r, uint8_t g, uint8_t b)
{
    bytes rows;
    for (uint32_t i = 0; i < w * h; ++i)
        rows.insert(rows.end(), {r, g, b});
    return image_group(w, h, 2, 8, rows);
}

// A w x h RGBA image: `pattern` opaque where its pixel is 1, fully transparent where 0.
bytes holed_rgba(uint32_t w, uint32_t h, uint8_t seed)
{
    bytes rows;
    for (uint32_t i = 0; i < w * h; ++i)
        rows.insert(rows.end(), {uint8_t(seed + i * 9), uint8_t(seed * 5), uint8_t(200 - i),
                                 uint8_t(i % 3 == 1 ? 0 : 255)});
    return image_group(w, h, 6, 8, rows);
}

std::string file_in(const scratch_dir& dir, const std::string& name, const bytes& data)
{
    const std::string path = dir.file(name);
    write_file(path, data);
    return path;
}

}  // namespace

// On a file the strict reader takes, -a changes nothing: the same output bytes
// and the same lines, with every option.
TEST(AnyInput, SameOutputAsTheStrictReader)
{
    std::vector<test_frame> palettes;
    for (uint8_t i = 0; i < 4; ++i)
        palettes.push_back(palette_frame(9, 5, i, uint8_t(4 + i)));
    const std::vector<std::pair<std::string, bytes>> files = {
        {"rgb", mng_file({rgb_frame(7, 4, 1), rgb_frame(7, 4, 2), rgb_frame(7, 4, 2), rgb_frame(7, 4, 5)})},
        {"rgb_no_fram", mng_file({rgb_frame(5, 6, 3), rgb_frame(5, 6, 4)}, false)},
        {"palettes", mng_file(palettes)},
        {"header_only", cat({head(3, 3, 65), mend})},
    };
    const std::vector<std::vector<std::string>> option_sets = {
        {}, {"-9"}, {"-s", "2x2"}, {"-r"}, {"-e"}, {"-z", "-1"}, {"-s", "1x1", "-v", "-r"}};
    for (const auto& [name, file] : files)
        for (const auto& options : option_sets) {
            SCOPED_TRACE(name + " " + round_trip_label("", options));
            const outcome strict = run_in_process(file, options);
            const outcome any = run_in_process(file, with_any(options));
            ASSERT_EQ(strict.status, 0) << strict.err;
            EXPECT_EQ(any.status, 0) << any.err;
            EXPECT_EQ(any.output, strict.output);
            EXPECT_EQ(any.out, strict.out);
            EXPECT_EQ(any.err, "");
        }
}

TEST(AnyInput, SameOutputAsTheStrictReaderOnARecording)
{
    const std::string input = std::string(CORPUS_DIR) + "/rec_pongd.mng";
    if (!fs::exists(input))
        GTEST_SKIP() << "corpus file " << input << " is missing";
    scratch_dir dir;
    const run_result strict = run_program({ANIMPRESS_BIN, input, dir.file("strict.mng")});
    const run_result any = run_program({ANIMPRESS_BIN, "-a", input, dir.file("any.mng")});
    ASSERT_EQ(strict.status, 0) << strict.err;
    ASSERT_EQ(any.status, 0) << any.err;
    EXPECT_TRUE(read_file(dir.file("strict.mng")) == read_file(dir.file("any.mng")));
    EXPECT_EQ(any.out, strict.out);
}

// PNG forms that ImageMagick does not write but other tools do, each played
// back in libmng as the input plays.
TEST(AnyInput, PngFormsPlayBackAsTheInput)
{
    const test_frame a = rgb_frame(6, 5, 1), b = rgb_frame(6, 5, 2);
    const test_frame p = palette_frame(6, 5, 1, 4), q = palette_frame(6, 5, 2, 4);
    bytes indices2;  // 2-bit indices of p, packed
    for (uint32_t y = 0; y < 5; ++y)
        for (uint32_t x = 0; x < 6; x += 4) {
            uint8_t byte = 0;
            for (uint32_t k = 0; k < 4; ++k)
                byte = uint8_t(byte | ((x + k < 6 ? p.pixels[y * 6 + x + k] : 0) << (6 - 2 * k)));
            indices2.push_back(byte);
        }
    bytes grey_alpha16;  // grey v * 257, alpha 65535
    for (size_t i = 0; i < 30; ++i)
        grey_alpha16.insert(grey_alpha16.end(), {uint8_t(i * 8), uint8_t(i * 8), 0xFF, 0xFF});
    // Entry 4, the one tRNS makes transparent, is never used.
    const bytes palette5 = cat({p.palette, {1, 2, 3}});
    const bytes opaque_trns = chunk("tRNS", {255, 255, 255, 255, 0});
    const std::vector<std::pair<std::string, bytes>> files = {
        // Every row filter in turn, the data in three IDAT chunks.
        {"filtered", cat({head(6, 5), image_group(6, 5, 2, 8, a.pixels, {}, 5, 3),
                          image_group(6, 5, 2, 8, b.pixels, {}, 4), mend})},
        // 16-bit samples that are 8-bit values, RGB and grey with an opaque alpha channel.
        {"deep_fitting", cat({head(6, 5), image_group(6, 5, 2, 16, widened(a.pixels), {}, 5),
                              image_group(6, 5, 4, 16, grey_alpha16), mend})},
        // Under a gAMA alone (or a cHRM alone) libmng shows them as their 8-bit values.
        {"deep_fitting_under_gama", cat({head(6, 5), chunk("gAMA", be32(45455)),
                                         image_group(6, 5, 2, 16, widened(a.pixels)),
                                         image_group(6, 5, 2, 16, widened(b.pixels)), mend})},
        // A global palette, which an empty PLTE calls up.
        {"global_palette", cat({head(6, 5), chunk("PLTE", p.palette), image_group(6, 5, 3, 8, p.pixels,
                                                                                  chunk("PLTE", {})),
                                image_group(6, 5, 3, 2, indices2, chunk("PLTE", {})), mend})},
        // A tRNS that leaves every pixel opaque is dropped.
        {"opaque_trns", cat({head(6, 5), image_group(6, 5, 3, 8, p.pixels, cat({chunk("PLTE", palette5),
                                                                                   opaque_trns})),
                             image_group(6, 5, 3, 8, q.pixels, chunk("PLTE", q.palette)), mend})},
        // The first frame smaller than the later ones, and the last smaller again.
        {"sizes", cat({head(4, 4), image_group(4, 3, 2, 8, bytes(a.pixels.begin(), a.pixels.begin() + 36)),
                       image_group(6, 5, 2, 8, a.pixels),
                       image_group(3, 5, 3, 8, bytes(p.pixels.begin(), p.pixels.begin() + 15),
                                   chunk("PLTE", p.palette)),
                       mend})},
    };
    for (const auto& [name, file] : files) {
        SCOPED_TRACE(name);
        scratch_dir dir;
        check_any_round_trip(file_in(dir, name + ".mng", file), {});
        check_any_round_trip(file_in(dir, name + ".mng", file), {"-s", "1x1", "-r"});
    }
}

// Text chunks and the colour-space chunks reach the output once, right after
// its MHDR, wherever they stood in the input; the rest of the metadata goes.
TEST(AnyInput, MetadataGoesToTheTopOfTheOutput)
{
    const test_frame a = rgb_frame(4, 3, 1), b = rgb_frame(4, 3, 2);
    const bytes gama = chunk("gAMA", be32(45455));
    const bytes file = cat({head(4, 3), chunk("TERM", {3, 0, 0, 0, 0, 0, 0, 0, 0, 0}), gama,
                            image_group(4, 3, 2, 8, a.pixels, cat({text("Title", "pong"), text("Author", "rec"),
                                                                   chunk("tIME", {7, 234, 12, 21, 3, 0, 0})})),
                            chunk("FRAM", {}),
                            image_group(4, 3, 2, 8, b.pixels, cat({gama, text("Title", "pong"),
                                                                   chunk("zTXt", {'k', 0, 0, 0x78, 0x9c, 3, 0, 0,
                                                                                  0, 0, 1})})),
                            mend});
    const outcome o = run_in_process(file, {"-a"});
    ASSERT_EQ(o.status, 0) << o.err;
    std::vector<std::string> types;
    for (const parsed_chunk& c : parse_chunks(o.output))
        types.push_back(c.type);
    const std::vector<std::string> want = {"MHDR", "gAMA", "tEXt", "tEXt", "zTXt", "DEFI", "IHDR", "IDAT",
                                           "IEND", "FRAM", "DHDR", "IDAT", "IEND", "MEND"};
    EXPECT_EQ(types, want);
    scratch_dir dir;
    check_any_round_trip(file_in(dir, "meta.mng", file), {});
}

// Frames laid over the picture before as libmng lays them: the framing
// modes that clear to the background (mode 3 before each image, mode 4 at
// each subframe, within the FRAM clipping), the clipping itself, the MHDR's
// canvas where it holds every frame, frames placed by a DEFI of object 0 (the
// place stays for the images after it; what lies past the MHDR's edges is
// cut), and transparent pixels that leave the picture before. Each is judged
// at the middle of every input picture's span.
TEST(AnyInput, LaidFramesPlayAsLibmngShowsThem)
{
    const bytes big = image_group(8, 6, 2, 8, rgb_frame(8, 6, 1).pixels);
    const bytes big2 = image_group(8, 6, 2, 8, rgb_frame(8, 6, 2).pixels);
    const bytes small = flat_rgb(3, 2, 10, 200, 30);
    const bytes small2 = flat_rgb(4, 3, 250, 250, 0);
    const bytes back_red_mandatory = chunk("BACK", {0xFF, 0xFF, 0, 0, 0, 0, 1});
    const bytes back_red_advisory = chunk("BACK", {0xFF, 0xFF, 0, 0, 0, 0, 0});
    const test_frame p = palette_frame(8, 6, 1, 4);
    bytes grey_keyed(48);
    for (size_t i = 0; i < grey_keyed.size(); ++i)
        grey_keyed[i] = uint8_t(i % 4 == 0 ? 9 : 100 + i);
    const std::vector<std::pair<std::string, bytes>> files = {
        {"mode3_clears_before_each_image", cat({head(8, 6), fram(1), big, fram(3), small, small2, big2, small, mend})},
        {"mode4_clears_each_subframe",
         cat({head(8, 6), fram(4), big, fram(4), small, small2, fram(4), small, fram(1), small2, mend})},
        {"mode4_empty_subframe_clears_its_clip",
         cat({head(8, 6), fram(1), big, fram(4, 0, {2, 6, 1, 5}), fram(1), small, fram(1), big2, mend})},
        {"clip_cuts_the_image", cat({head(8, 6), fram(1), big, fram(1, 2, {1, 5, 2, 4}), big2, fram(1), small, mend})},
        // Relative boundaries add to the current subframe's, which libmng
        // starts at 0 (not at the canvas) and sets back to the default ones
        // at a FRAM without boundaries.
        {"relative_clip_on_the_subframe_before",
         cat({head(8, 6), big, fram(1, 2, {1, 7, 1, 5}), big2, fram(1, 2, {1, -1, 1, -1}, 1, true), big, fram(1),
              small, mend})},
        {"relative_clip_after_a_subframe_without_boundaries",
         cat({head(8, 6), big, fram(1, 2, {1, 7, 1, 5}), big2, fram(1), small2,
              fram(1, 2, {1, 6, 1, 4}, 1, true), big, fram(1), small, mend})},
        {"relative_clip_before_any_default",
         cat({head(8, 6), big, fram(1, 2, {2, 5, 1, 4}, 1, true), big2, fram(1), small, mend})},
        {"relative_clip_from_zero_as_the_default",
         cat({head(8, 6), big, fram(1, 2, {2, 7, 1, 5}, 2, true), big2, fram(1), big, mend})},
        {"relative_clip_on_a_set_default",
         cat({head(8, 6), big, fram(1, 2, {1, 7, 1, 5}, 2), big2, fram(1, 2, {1, -1, 1, -1}, 2, true), big,
              fram(1, 2, {-1, 0, 0, 1}, 1, true), big2, fram(1), small2, mend})},
        {"mode2_layers_one_subframe", cat({head(8, 6), fram(2), big, small, fram(2), big2, defi_at(4, 3), small2, mend})},
        {"mandatory_back_colour", cat({head(8, 6), back_red_mandatory, fram(3), small, big, small2, mend})},
        {"mandatory_back_under_the_first_frame", cat({head(8, 6), back_red_mandatory, small, big, mend})},
        {"advisory_back_is_not_drawn", cat({head(8, 6), back_red_advisory, fram(3), small, big, small2, mend})},
        {"mhdr_larger_than_every_frame", cat({head(11, 9), small, small2, defi_at(5, 4), small, mend})},
        {"placed_frames", cat({head(8, 6), big, defi_at(2, 1), small, small2, defi_at(-1, 4), small2,
                               defi_at(6, -1), small, mend})},
        {"transparent_pixels_over_the_picture",
         cat({head(8, 6), big, holed_rgba(8, 6, 3), defi_at(3, 2), holed_rgba(5, 4, 7), mend})},
        {"transparent_first_frame_over_the_background", cat({head(8, 6), holed_rgba(8, 6, 3), big, mend})},
        {"transparent_palette_entry_and_grey_key",
         cat({head(8, 6), big,
              image_group(8, 6, 3, 8, p.pixels, cat({chunk("PLTE", p.palette), chunk("tRNS", {255, 0})})),
              image_group(8, 6, 0, 8, grey_keyed, chunk("tRNS", {0, 9})), mend})},
        {"transparent_pixels_cleared_first", cat({head(8, 6), big, fram(3), holed_rgba(8, 6, 5), mend})},
        // As a recorder writes: a first frame of another size (the MHDR's),
        // then frames as wide as the canvas, each drawn wholly over the last,
        // and after them frames that let the ones before show.
        {"frames_each_over_the_last_after_a_taller_first",
         cat({head(4, 7), flat_rgb(4, 7, 90, 20, 200), big, big2, big, holed_rgba(8, 6, 3), big2, small, small2,
              mend})},
    };
    for (const auto& [name, file] : files) {
        SCOPED_TRACE(name);
        scratch_dir dir;
        const std::string path = file_in(dir, name + ".mng", file);
        check_any_timeline(path);
        check_any_timeline(path, {"-s", "1x1", "-r"});
        check_any_timeline(path, {"-z", "-0"});
    }
}

TEST(AnyInput, RefusalsHaveOneLine)
{
    const test_frame a = rgb_frame(4, 3, 1);
    const test_frame p = palette_frame(4, 3, 1, 4);
    bytes deep = widened(a.pixels);
    deep[7] ^= 1;  // one sample between two 8-bit levels
    bytes rgba = {};
    for (size_t i = 0; i < 12; ++i)
        rgba.insert(rgba.end(), {a.pixels[3 * i], a.pixels[3 * i + 1], a.pixels[3 * i + 2], uint8_t(i == 11 ? 254 : 255)});
    const bytes good = image_group(4, 3, 2, 8, a.pixels);
    const bytes chrm = chunk("cHRM", cat({be32(31270), be32(32900), be32(64000), be32(33000), be32(30000),
                                          be32(60000), be32(15000), be32(6000)}));
    const bytes zeros = zlib_compress(bytes(30001, 0), 9), more_zeros = zlib_compress(bytes(60000, 0), 9);
    struct row {
        const char* name;
        bytes file;
        const char* message;
    };
    const std::vector<row> rows = {
        {"16-bit sample that does not fit 8 bits", cat({head(4, 3), image_group(4, 3, 2, 16, deep), mend}),
         "Only 16 bit samples that fit in 8 bits are supported"},
        // A blend of the frame and the picture below is no pixel of either.
        {"alpha between opaque and transparent", cat({head(4, 3), good, image_group(4, 3, 6, 8, rgba), mend}),
         "Only pixels that are fully opaque or fully transparent are supported"},
        {"palette entry made half transparent",
         cat({head(4, 3), image_group(4, 3, 3, 8, p.pixels,
                                      cat({chunk("PLTE", p.palette), chunk("tRNS", {255, 128})})),
              mend}),
         "Only pixels that are fully opaque or fully transparent are supported"},
        {"16-bit alpha one step below opaque",
         cat({head(4, 3), image_group(4, 3, 4, 16, cat({{9, 9, 0xFF, 0xFE}, bytes(44, 0xFF)})), mend}),
         "Only pixels that are fully opaque or fully transparent are supported"},
        {"JNG image", cat({head(4, 3), good, chunk("JHDR", bytes(16, 0)), chunk("JDAT", {1}), chunk("IEND", {}), mend}),
         "Only PNG frames are supported (JNG images are lossy)"},
        {"object other than 0", cat({head(4, 3), chunk("DEFI", {0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1}), good, mend}),
         "Only plain frame sequences are supported (no objects, delta images or loops)"},
        {"object 0 not shown", cat({head(4, 3), chunk("DEFI", {0, 0, 1, 0}), good, mend}),
         "Only plain frame sequences are supported (no objects, delta images or loops)"},
        {"object 0 clipped", cat({head(4, 3), chunk("DEFI", bytes(28, 0)), good, mend}),
         "Only plain frame sequences are supported (no objects, delta images or loops)"},
        {"unknown critical chunk at the top", cat({head(4, 3), good, chunk("QUUX", {1}), mend}),
         "Unknown critical chunk detected"},
        {"unknown critical chunk in an image",
         cat({head(4, 3), chunk("IHDR", ihdr_data(4, 3, 2)), chunk("QUUX", {}), chunk("IDAT", {}), mend}),
         "Unknown critical chunk detected"},
        {"an object", cat({head(4, 3), chunk("DEFI", {0, 1}), good, mend}),
         "Only plain frame sequences are supported (no objects, delta images or loops)"},
        {"a delta image", cat({head(4, 3), good, chunk("DHDR", {0, 1, 1, 7}), chunk("IEND", {}), mend}),
         "Only plain frame sequences are supported (no objects, delta images or loops)"},
        {"a loop", cat({head(4, 3), chunk("LOOP", {0, 0, 0, 0, 2}), good, chunk("ENDL", {0}), mend}),
         "Only plain frame sequences are supported (no objects, delta images or loops)"},
        {"palette image without a palette", cat({head(4, 3), image_group(4, 3, 3, 8, p.pixels), mend}),
         "The PLTE chunk is missing"},
        {"global palette, but the image has no PLTE",
         cat({head(4, 3), chunk("PLTE", p.palette), image_group(4, 3, 3, 8, p.pixels), mend}),
         "The PLTE chunk is missing"},
        {"image without IDAT", cat({head(4, 3), chunk("IHDR", ihdr_data(4, 3, 2)), chunk("IEND", {}), mend}),
         "The IDAT chunk is missing"},
        {"image cut by the next one", cat({head(4, 3), chunk("IHDR", ihdr_data(4, 3, 2)), good, mend}),
         "The IEND chunk is missing"},
        {"damaged image data",
         cat({head(4, 3), chunk("IHDR", ihdr_data(4, 3, 2)), chunk("IDAT", {0x78, 0x9c, 1, 2, 3}), chunk("IEND", {}),
              mend}),
         "Corrupt compressed data"},
        // Frames laid over the picture before are laid in turn on the
        // workers: a frame that cannot be read or decoded ends the run there.
        {"image cut by the next one, among laid frames",
         cat({head(4, 3), flat_rgb(2, 2, 9, 9, 9), good, chunk("IHDR", ihdr_data(4, 3, 2)), good, good, mend}),
         "The IEND chunk is missing"},
        {"damaged image data, among laid frames",
         cat({head(4, 3), flat_rgb(2, 2, 9, 9, 9), good, chunk("IHDR", ihdr_data(4, 3, 2)),
              chunk("IDAT", {0x78, 0x9c, 1, 2, 3}), chunk("IEND", {}), good, flat_rgb(3, 1, 1, 2, 3), mend}),
         "Corrupt compressed data"},
        {"image data far too short for its rows",
         cat({head(4, 3), chunk("IHDR", ihdr_data(20000, 20000, 2)), chunk("IDAT", zeros), chunk("IEND", {}), mend}),
         "Corrupt compressed data"},
        // Each image's data could fill it, but the canvas the two make (30000 x 30000)
        // is far beyond what all the data could fill.
        {"canvas of forged sizes",
         cat({head(4, 3), chunk("IHDR", ihdr_data(30000, 1, 0)), chunk("IDAT", zeros), chunk("IEND", {}),
              chunk("IHDR", ihdr_data(1, 30000, 0)), chunk("IDAT", more_zeros), chunk("IEND", {}), mend}),
         "The frame size is too large"},
        {"palette index past the palette, in a file that goes on RGB",
         cat({head(4, 3), good, image_group(4, 3, 3, 8, bytes(12, 3), chunk("PLTE", {1, 2, 3, 4, 5, 6})), mend}),
         "A palette index is beyond the palette"},
        // Re-saved frames with gAMA and cHRM among frames without any.
        {"frames with and without colour-space chunks",
         cat({head(4, 3), image_group(4, 3, 2, 8, a.pixels, cat({chunk("gAMA", be32(45455)), chrm})),
              image_group(4, 3, 2, 8, a.pixels, cat({chunk("gAMA", be32(45455)), chrm})), good, good, mend}),
         "Only frames of one color space are supported"},
        {"a top-level gAMA after the first frame", cat({head(4, 3), good, chunk("gAMA", be32(45455)), good, mend}),
         "Only frames of one color space are supported"},
        // libmng manages a frame's colours under gAMA and cHRM at its depth:
        // 16 bits of 8-bit values show apart from the same values in 8 bits.
        {"16-bit frames under gAMA and cHRM",
         cat({head(4, 3), chunk("gAMA", be32(45455)), chrm, image_group(4, 3, 2, 16, widened(a.pixels)),
              image_group(4, 3, 2, 16, widened(a.pixels)), mend}),
         "Only 8 bit frames are supported under gAMA and cHRM"},
        {"colour spaces that differ",
         cat({head(4, 3), image_group(4, 3, 2, 8, a.pixels, chunk("gAMA", be32(45455))),
              image_group(4, 3, 2, 8, a.pixels, chunk("gAMA", be32(100000))), mend}),
         "Only frames of one color space are supported"},
        {"image before the MHDR", cat({signature(), good, chunk("MHDR", mhdr_data(4, 3)), mend}),
         "The MHDR chunk is missing"},
        {"MHDR of another size", cat({signature(), chunk("MHDR", bytes(27, 0)), good, mend}),
         "Invalid size of the MHDR chunk"},
        {"no MEND", cat({head(4, 3), good}), "IO error"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        expect_refused(run_in_process(r.file, {"-a"}), r.message);
        expect_refused(run_in_process(r.file, {"-a", "-s", "1x1"}), r.message, true);
    }
}

// A flat 1-bit frame inflates from a few bytes to a large canvas: its data can
// fill it, so it is no forged header.
TEST(AnyInput, LargeFrameOfLittleDataConverts)
{
    const uint32_t side = 3000;
    const bytes rows(size_t(side / 8) * side, 0xF0);
    const bytes file = cat({head(side, side), image_group(side, side, 0, 1, rows, {}, 2), mend});
    const outcome o = run_in_process(file, {"-a"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_LT(file.size(), size_t(20000));
}

// Cut anywhere, a file whose frames carry ancillary chunks fails as a cut file
// does: the first pass reads on silently, the second meets the end.
TEST(AnyInput, EveryTruncationFailsWithIoError)
{
    const test_frame a = rgb_frame(3, 2, 1), b = rgb_frame(3, 2, 2);
    const bytes file = cat({head(3, 2), chunk("gAMA", be32(45455)),
                            image_group(3, 2, 2, 8, a.pixels, text("Title", "x"), 1), chunk("FRAM", {}),
                            image_group(3, 2, 2, 8, b.pixels, chunk("tIME", {7, 234, 1, 1, 0, 0, 0})), mend});
    for (size_t cut = 0; cut < file.size(); ++cut) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        expect_refused(run_in_process(bytes(file.begin(), file.begin() + long(cut)), {"-a"}), "IO error");
    }
}
