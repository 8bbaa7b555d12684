// MNG files as ImageMagick writes them (`convert -delay 4 f*.png anim.mng`),
// made here from generated frames: every colour type and depth it writes, a
// PLTE per frame, frames of other sizes and types in one file, interlaced and
// not. Each converts with -a and plays back in libmng as the input does.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "tests/support/libmng_any_roundtrip.h"
#include "tests/support/libmng_any_timeline.h"
#include "tests/support/mng_builder.h"
#include "tests/support/process.h"

using namespace mngtest;

namespace {

using image_kind = std::tuple<int, int, int>;  // colour type, bit depth, interlace

struct im_case {
    std::string name;
    std::vector<std::string> frames;   // frame names made by make_frames, in order
    std::vector<std::string> convert;  // convert options after the frames
    std::set<image_kind> kinds;        // what ImageMagick must have written (interlace 0 here)
    std::vector<std::string> options;  // animpress options besides -a
};

void PrintTo(const im_case& c, std::ostream* os)
{
    *os << c.name;
}

const std::string convert_bin = IMAGEMAGICK_CONVERT;

void convert(const std::vector<std::string>& args)
{
    std::vector<std::string> argv = {convert_bin};
    argv.insert(argv.end(), args.begin(), args.end());
    const run_result r = run_program(argv);
    ASSERT_EQ(r.status, 0) << r.err;
}

// Frames of a few kinds, each three in a row that differ a little:
//   big*:  24 x 16, a colour blend of 384 colours (RGB when written)
//   small*: 10 x 7, the same blend, at most 70 colours (a palette when written)
//   duo*:  10 x 7, two colours of their own per frame (1-bit palette)
void make_frames(const scratch_dir& dir)
{
    const std::string blend = "0,0 red 23,0 blue 0,15 green 23,15 yellow";
    convert({"-size", "24x16", "xc:", "-sparse-color", "Bilinear", blend, "-depth", "8", dir.file("big1.png")});
    convert({dir.file("big1.png"), "-roll", "+3+0", dir.file("big2.png")});
    convert({dir.file("big1.png"), "-flop", dir.file("big3.png")});
    for (int i = 1; i <= 3; ++i)
        convert({dir.file("big" + std::to_string(i) + ".png"), "-resize", "10x7!", "-depth", "8",
                 dir.file("small" + std::to_string(i) + ".png")});
    const char* duo[3][2] = {{"red", "white"}, {"navy", "yellow"}, {"black", "lime"}};
    for (int i = 0; i < 3; ++i)
        convert({"-size", "10x7", std::string("xc:") + duo[i][0], "-fill", duo[i][1], "-draw",
                 "point " + std::to_string(i + 2) + ",3", dir.file("duo" + std::to_string(i + 1) + ".png")});
}

const std::vector<std::string> big = {"big1", "big2", "big3"};
const std::vector<std::string> small = {"small1", "small2", "small3"};
const std::vector<std::string> duo = {"duo1", "duo2", "duo3"};
const std::vector<std::string> opaque_alpha = {"-alpha", "set", "-channel", "A", "-evaluate", "set", "100%",
                                               "+channel"};

const std::vector<im_case> cases = {
    {"rgb8", big, {}, {{2, 8, 0}}, {}},
    {"rgb8_reduced", big, {}, {{2, 8, 0}}, {"-r"}},
    {"rgb8_scroll", big, {}, {{2, 8, 0}}, {"-s", "3x1"}},
    {"rgba8_opaque", big, opaque_alpha, {{6, 8, 0}}, {}},
    {"palette8", small, {}, {{3, 8, 0}}, {}},
    {"palette8_expanded", small, {}, {{3, 8, 0}}, {"-e"}},
    {"palette4", small, {"-colors", "16"}, {{3, 4, 0}}, {}},
    {"palette1", duo, {}, {{3, 1, 0}}, {"-z"}},
    {"grey8", small, {"-colorspace", "gray"}, {{0, 8, 0}}, {}},
    {"grey4", small, {"-colorspace", "gray", "-depth", "4"}, {{0, 4, 0}}, {"-9"}},
    {"grey2", big, {"-colorspace", "gray", "-depth", "2"}, {{0, 2, 0}}, {}},
    {"grey1", small, {"-monochrome"}, {{0, 1, 0}}, {"-e"}},
    // Frames of other sizes and colour types, with a FRAM per frame for the delays.
    {"mixed", {"small1", "big2", "duo3"}, {}, {{3, 8, 0}, {2, 8, 0}, {3, 1, 0}}, {}},
    {"mixed_scroll", {"small1", "big2", "duo3"}, {}, {{3, 8, 0}, {2, 8, 0}, {3, 1, 0}}, {"-s", "2x2"}},
};

std::set<image_kind> kinds_in(const bytes& file)
{
    std::set<image_kind> kinds;
    for (const parsed_chunk& c : parse_chunks(file))
        if (c.type == "IHDR" && c.data.size() == 13)
            kinds.insert({c.data[9], c.data[8], c.data[12]});
    return kinds;
}

// Writes the case's MNG with ImageMagick and checks that it holds the images
// the case is about; empty on failure.
std::string write_mng(const scratch_dir& dir, const im_case& c, bool interlaced)
{
    std::vector<std::string> args = {"-delay", "4"};
    for (size_t i = 0; i < c.frames.size(); ++i) {
        if (c.name.rfind("mixed", 0) == 0 && i == 1)
            args.insert(args.end(), {"-delay", "8"});
        args.push_back(dir.file(c.frames[i] + ".png"));
    }
    args.insert(args.end(), c.convert.begin(), c.convert.end());
    if (interlaced)
        args.insert(args.end(), {"-interlace", "PNG"});
    const std::string path = dir.file(interlaced ? "anim_interlaced.mng" : "anim.mng");
    args.push_back(path);
    convert(args);
    if (testing::Test::HasFatalFailure())
        return {};
    std::set<image_kind> want;
    for (auto [type, depth, interlace] : c.kinds)
        want.insert({type, depth, interlaced ? 1 : interlace});
    EXPECT_EQ(kinds_in(read_file(path)), want) << "ImageMagick wrote other images than the case is about";
    return path;
}

}  // namespace

class AnyImageMagick : public testing::TestWithParam<std::tuple<im_case, bool>> {};

TEST_P(AnyImageMagick, PlaysBackInLibmngAsTheInput)
{
    ASSERT_EQ(convert_bin.find("NOTFOUND"), std::string::npos) << "ImageMagick is not installed";
    const auto& [c, interlaced] = GetParam();
    scratch_dir dir;
    make_frames(dir);
    const std::string input = write_mng(dir, c, interlaced);
    ASSERT_FALSE(input.empty());
    const std::string twin = interlaced ? write_mng(dir, c, false) : std::string();
    check_any_round_trip(input, c.options, twin);
}

INSTANTIATE_TEST_SUITE_P(Kinds, AnyImageMagick, testing::Combine(testing::ValuesIn(cases), testing::Bool()),
                         [](const testing::TestParamInfo<std::tuple<im_case, bool>>& param) {
                             return std::get<0>(param.param).name +
                                    (std::get<1>(param.param) ? "_interlaced" : "");
                         });

namespace {

// Files in which a frame is laid over the picture before: frames of several
// sizes under framing modes that clear to the background (-dispose), an MHDR
// larger than the frames (-crop without +repage), frames placed on the canvas
// (-page, -crop with an offset, a GIF that was not coalesced) and frames with
// transparent pixels that let the picture before show (an optimised GIF).
struct laid_case {
    std::string name;
    std::vector<std::vector<std::string>> steps;  // convert runs in the scratch folder; "@" names a file in it
    std::string kept;  // the chunk that makes the case what it is, which the file must hold
};

void PrintTo(const laid_case& c, std::ostream* os)
{
    *os << c.name;
}

const std::vector<laid_case> laid_cases = {
    {"dispose_background", {{"-delay", "4", "-dispose", "Background", "@big1.png", "@small2.png", "@duo3.png",
                             "@small1.png", "@out.mng"}}, "FRAM"},
    {"dispose_previous", {{"-delay", "4", "-dispose", "Previous", "@big1.png", "@small2.png", "@duo3.png",
                           "@out.mng"}}, "FRAM"},
    {"gif_dispose_background",
     {{"-delay", "4", "-dispose", "Background", "@big1.png", "-page", "+3+2", "@small2.png", "-page", "+9+6",
       "@duo3.png", "@anim.gif"},
      {"@anim.gif", "@out.mng"}}, "DEFI"},
    {"crop_kept_canvas", {{"-delay", "4", "@big1.png", "@big2.png", "@big3.png", "-crop", "20x12+0+0",
                           "@out.mng"}}, "IHDR"},
    {"crop_offset", {{"-delay", "4", "@big1.png", "@big2.png", "@big3.png", "-crop", "20x12+2+3", "@out.mng"}},
     "DEFI"},
    {"page", {{"-delay", "4", "@big1.png", "-page", "+3+2", "@small2.png", "-page", "+9+6", "@duo3.png",
               "@out.mng"}}, "DEFI"},
    // Sub-frames of the changed boxes, placed, whose unchanged pixels are transparent.
    {"gif_optimized",
     {{"@big1.png", "-fill", "white", "-draw", "point 3,3", "-draw", "point 15,9", "@w2.png"},
      {"@w2.png", "-fill", "black", "-draw", "rectangle 5,5 7,6", "-draw", "point 20,12", "@w3.png"},
      {"-delay", "4", "@big1.png", "@w2.png", "@w3.png", "-layers", "Optimize", "@anim.gif"},
      {"@anim.gif", "-type", "TrueColorAlpha", "@out.mng"}}, "DEFI"},
    // GraphicsMagick: a GIF with disposal to the background, its frames
    // placed (framing mode 3, DEFI and its private caNv chunk), and frames
    // of several sizes with -dispose Previous.
    {"gm_gif_dispose_background",
     {{"gm", "-delay", "4", "-dispose", "Background", "@big1.png", "-page", "+3+2", "@small2.png", "-page", "+9+6",
       "@duo3.png", "@anim.gif"},
      {"gm", "@anim.gif", "@out.mng"}}, "DEFI"},
    // (From PNG files gm writes the gAMA and cHRM of the frames, which
    // libmng applies and the test player does not: a GIF has none.)
    {"gm_gif_dispose_previous",
     {{"gm", "-delay", "4", "-dispose", "Previous", "@big1.png", "@small2.png", "@duo3.png", "@anim.gif"},
      {"gm", "@anim.gif", "@out.mng"}}, "FRAM"},
    // ImageMagick's optimised GIF as GraphicsMagick writes it in MNG.
    {"gm_gif_optimized",
     {{"@big1.png", "-fill", "white", "-draw", "point 3,3", "-draw", "point 15,9", "@w2.png"},
      {"@w2.png", "-fill", "black", "-draw", "rectangle 5,5 7,6", "-draw", "point 20,12", "@w3.png"},
      {"-delay", "4", "@big1.png", "@w2.png", "@w3.png", "-layers", "Optimize", "@anim.gif"},
      {"gm", "@anim.gif", "@out.mng"}}, "DEFI"},
    // A first frame smaller than the rest: both tools write the first
    // frame's size as the MHDR's, which libmng cuts every later frame to; -a
    // keeps every pixel on the frames' extent, as for a recorder's file.
    {"first_frame_smaller",
     {{"-delay", "4", "@small1.png", "@big2.png", "@big3.png", "-colorspace", "gray", "@out.mng"}}, "IHDR"},
    {"gm_gif_first_frame_smaller",
     {{"gm", "-delay", "4", "@small1.png", "@big2.png", "@big3.png", "@anim.gif"}, {"gm", "@anim.gif", "@out.mng"}},
     "IHDR"},
    // Whole frames, transparent where they do not change.
    {"gif_transparent",
     {{"@big1.png", "-fill", "white", "-draw", "point 3,3", "-draw", "point 15,9", "@w2.png"},
      {"@w2.png", "-fill", "black", "-draw", "rectangle 5,5 7,6", "-draw", "point 20,12", "@w3.png"},
      {"-delay", "4", "@big1.png", "@w2.png", "@w3.png", "-layers", "OptimizeTransparency", "@anim.gif"},
      {"@anim.gif", "@out.mng"}}, "IHDR"},
};

// GraphicsMagick's gm on the PATH, or empty.
std::string graphicsmagick()
{
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "";
    for (size_t at = 0; at <= dirs.size();) {
        const size_t end = std::min(dirs.find(':', at), dirs.size());
        const std::filesystem::path gm = std::filesystem::path(dirs.substr(at, end - at)) / "gm";
        if (end > at && std::filesystem::exists(gm))
            return gm.string();
        at = end + 1;
    }
    return {};
}

bool uses_graphicsmagick(const laid_case& c)
{
    for (const auto& step : c.steps)
        if (!step.empty() && step[0] == "gm")
            return true;
    return false;
}

// Runs the case's steps, ImageMagick's convert or (a step that starts with
// "gm") GraphicsMagick's; the path of its MNG, or empty on failure.
std::string laid_write(const scratch_dir& dir, const laid_case& c)
{
    for (const auto& step : c.steps) {
        const bool gm = !step.empty() && step[0] == "gm";
        std::vector<std::string> args;
        if (gm)
            args = {graphicsmagick(), "convert"};
        for (size_t i = gm ? 1 : 0; i < step.size(); ++i)
            args.push_back(step[i][0] == '@' ? dir.file(step[i].substr(1)) : step[i]);
        if (gm) {
            const run_result r = run_program(args);
            EXPECT_EQ(r.status, 0) << r.err;
            if (r.status != 0)
                return {};
        } else {
            convert(args);
        }
        if (testing::Test::HasFatalFailure())
            return {};
    }
    return dir.file("out.mng");
}

bool holds_chunk(const bytes& file, const std::string& type)
{
    for (const parsed_chunk& c : parse_chunks(file))
        if (c.type == type)
            return true;
    return false;
}

}  // namespace

class AnyImageMagickLaid : public testing::TestWithParam<laid_case> {};

TEST_P(AnyImageMagickLaid, PlaysAsLibmngShowsTheInput)
{
    ASSERT_EQ(convert_bin.find("NOTFOUND"), std::string::npos) << "ImageMagick is not installed";
    const laid_case& c = GetParam();
    if (uses_graphicsmagick(c) && graphicsmagick().empty())
        GTEST_SKIP() << "GraphicsMagick (gm) is not installed";
    scratch_dir dir;
    make_frames(dir);
    const std::string input = laid_write(dir, c);
    ASSERT_FALSE(input.empty());
    ASSERT_TRUE(holds_chunk(read_file(input), c.kept)) << "ImageMagick wrote no " << c.kept;
    const std::vector<std::vector<std::string>> option_sets = {{}, {"-r"}, {"-s", "2x2"}, {"-z", "-0"}};
    for (const std::vector<std::string>& options : option_sets) {
        SCOPED_TRACE(options.empty() ? "default" : options[0]);
        check_any_timeline(input, options);
    }
}

INSTANTIATE_TEST_SUITE_P(Files, AnyImageMagickLaid, testing::ValuesIn(laid_cases),
                         [](const testing::TestParamInfo<laid_case>& param) { return param.param.name; });

// What ImageMagick (or, rows starting "gm", GraphicsMagick) writes that -a
// must refuse, since no 8-bit opaque frame shows it: 16-bit grey levels
// between the 8-bit ones, half-transparent pixels (a blend of the frame and
// the picture below), and 16-bit frames under the gAMA and cHRM that
// GraphicsMagick writes, which libmng shows apart from their 8-bit values.
TEST(AnyImageMagickRefused, WithOneLine)
{
    ASSERT_EQ(convert_bin.find("NOTFOUND"), std::string::npos) << "ImageMagick is not installed";
    const std::vector<std::tuple<std::string, std::vector<std::string>, std::string>> rows = {
        {"grey16", {"-colorspace", "gray", "-depth", "16"}, "Only 16 bit samples that fit in 8 bits are supported"},
        {"rgba_half", {"-alpha", "set", "-channel", "A", "-evaluate", "set", "50%", "+channel"},
         "Only pixels that are fully opaque or fully transparent are supported"},
        {"gm_rgb16", {"-depth", "16"}, "Only 8 bit frames are supported under gAMA and cHRM"},
    };
    for (const auto& [name, extra, message] : rows) {
        const bool gm = name.rfind("gm", 0) == 0;
        if (gm && graphicsmagick().empty())
            continue;  // GraphicsMagick is not installed
        scratch_dir dir;
        make_frames(dir);
        std::vector<std::string> args = {"-delay", "4", dir.file("big1.png"), dir.file("big2.png")};
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back(dir.file("anim.mng"));
        if (gm) {
            args.insert(args.begin(), {graphicsmagick(), "convert"});
            const run_result made = run_program(args);
            ASSERT_EQ(made.status, 0) << made.err;
        } else {
            convert(args);
        }
        const std::string out = dir.file("out.mng");
        write_file(out, {'o', 'l', 'd'});
        const run_result r = run_program({ANIMPRESS_BIN, "-a", dir.file("anim.mng"), out});
        EXPECT_EQ(r.status, 1) << name;
        EXPECT_EQ(r.err, message + "\nError converting " + dir.file("anim.mng") + " in " + out + "\n") << name;
        EXPECT_EQ(read_file(out), bytes({'o', 'l', 'd'})) << name;
    }
}
