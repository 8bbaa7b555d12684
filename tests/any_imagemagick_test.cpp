// MNG files as ImageMagick writes them (`convert -delay 4 f*.png anim.mng`),
// made here from generated frames: every colour type and depth it writes, a
// PLTE per frame, frames of other sizes and types in one file, interlaced and
// not. Each converts with -a and plays back in libmng as the input does.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "tests/support/libmng_any_roundtrip.h"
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

// What ImageMagick writes that -a must refuse, since no 8-bit opaque frame
// shows it: 16-bit grey levels between the 8-bit ones, and half-transparent
// pixels.
TEST(AnyImageMagickRefused, WithOneLine)
{
    ASSERT_EQ(convert_bin.find("NOTFOUND"), std::string::npos) << "ImageMagick is not installed";
    const std::vector<std::tuple<std::string, std::vector<std::string>, std::string>> rows = {
        {"grey16", {"-colorspace", "gray", "-depth", "16"}, "Only 16 bit samples that fit in 8 bits are supported"},
        {"rgba_half", {"-alpha", "set", "-channel", "A", "-evaluate", "set", "50%", "+channel"},
         "Only frames without transparent pixels are supported"},
    };
    for (const auto& [name, extra, message] : rows) {
        scratch_dir dir;
        make_frames(dir);
        std::vector<std::string> args = {"-delay", "4", dir.file("big1.png"), dir.file("big2.png")};
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back(dir.file("anim.mng"));
        convert(args);
        const std::string out = dir.file("out.mng");
        write_file(out, {'o', 'l', 'd'});
        const run_result r = run_program({ANIMPRESS_BIN, "-a", dir.file("anim.mng"), out});
        EXPECT_EQ(r.status, 1) << name;
        EXPECT_EQ(r.err, message + "\nError converting " + dir.file("anim.mng") + " in " + out + "\n") << name;
        EXPECT_EQ(read_file(out), bytes({'o', 'l', 'd'})) << name;
    }
}
