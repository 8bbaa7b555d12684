// animexpand on animpress output of every option: its MNG plays in libmng as
// animpress's output does (pictures and delays), animpress reads it without
// options, and it gives back the input's frames; its PNG folder, raw frames
// and base-rate repeats hold the same pictures. Bad input gets one line,
// status 1 and nothing written.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "tests/support/address_limit.h"
#include "tests/support/libmng_decode.h"
#include "tests/support/mng_builder.h"
#include "tests/support/object_chunks.h"
#include "tests/support/process.h"
#include "tests/support/test_player.h"

using namespace mngtest;
namespace fs = std::filesystem;

// POSIX leaves the declaration of environ to the program. It is handed to posix_spawn below, so
// that the interrupted run gets the same environment as the test.
extern char** environ;

namespace {

// One RGB frame is 20 * 12 * 3 = 720 bytes. The moving block is 5 wide and starts at twice its
// step, so step 6 covers columns 12 to 16 and still fits.
constexpr uint32_t frame_w = 20, frame_h = 12;

// A block that moves over a gradient, with a colour count small enough for
// -r; frames 3 and 4 are the same.
test_frame scene(uint32_t step, bool palette)
{
    // The third value is the bytes a pixel takes: one palette index, or three RGB samples.
    test_frame f{frame_w, frame_h, palette ? 1u : 3u, {}, {}};
    // Step 4 draws the picture of step 3, so the sequence holds two equal neighbours that must
    // still come back as two frames, each with its own delay.
    const uint32_t at = step == 4 ? 3 : step;
    for (uint32_t y = 0; y < frame_h; ++y)
        for (uint32_t x = 0; x < frame_w; ++x) {
            // Step 2, for example, fills columns 4 to 8 of rows 3 to 7.
            const bool block = x >= at * 2 && x < at * 2 + 5 && y >= 3 && y < 8;
            // The background uses indexes 0 to 11 and the block 15, so the block differs from
            // whatever it covers.
            const uint8_t index = uint8_t(block ? 15 : (x + y) % 12);
            if (palette) {
                f.pixels.push_back(index);
            } else {
                // The same formula fills the palette below, so both kinds of input show the same
                // colours. Values wrap at 256: index 15 gives red 300 - 256 = 44, green 65 and
                // blue 45.
                f.pixels.insert(f.pixels.end(), {uint8_t(index * 20), uint8_t(200 - index * 9), uint8_t(index * 3)});
            }
        }
    if (palette)
        for (uint32_t i = 0; i < 16; ++i)
            f.palette.insert(f.palette.end(), {uint8_t(i * 20), uint8_t(200 - i * 9), uint8_t(i * 3)});
    return f;
}

// Seven frames with FRAM delays of 1, 1, 3 (for that frame only), 1, 2 (from
// then on), 2 and 5 ticks.
bytes input_file(bool palette)
{
    using objects::fram;
    // An empty entry leaves the delay in force: frame 0 takes MNG's default of one tick, and frame
    // 5 keeps the 2 set ahead of frame 4. The 3 ahead of frame 2 holds for that frame alone. The
    // total is 1 + 1 + 3 + 1 + 2 + 2 + 5 = 15 ticks, on which the timing and raw frame tests rely.
    const bytes delays[] = {{}, fram(1), fram(1, 1, 3), fram(1), fram(1, 2, 2), {}, fram(1, 1, 5)};
    // The MHDR sets 30 ticks a second, so the 15 ticks last half a second.
    bytes file = cat({signature(), chunk("MHDR", mhdr_data(frame_w, frame_h, 30))});
    for (uint32_t i = 0; i < 7; ++i)
        file = cat({file, delays[i], png_group(scene(i, palette))});
    return cat({file, chunk("MEND", {})});
}

// One picture and how long it stays up, in ticks of the file's own rate. Repeats are not unrolled
// here, so a frame shown for 5 ticks is one entry.
struct timed_picture {
    bytes rgb;
    uint64_t ticks;
};

// Plays a file with the test player, which serves as the reference for both inputs and results. A
// failed play is recorded but does not stop the caller, since gtest's ASSERT macros cannot be used
// in a function that returns a value.
std::vector<timed_picture> player_pictures(const bytes& file)
{
    const play_result r = play_mng(file);
    EXPECT_TRUE(r.ok) << r.error;
    std::vector<timed_picture> out;
    for (const played_frame& f : r.frames)
        out.push_back({f.rgb, f.duration_ticks});
    return out;
}

void expect_same_pictures(const std::vector<timed_picture>& want, const std::vector<timed_picture>& got)
{
    // The sizes must match before the loop indexes both lists. A failure here leaves this helper
    // only; the calling test goes on.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].rgb, want[i].rgb) << "picture " << i;
        EXPECT_EQ(got[i].ticks, want[i].ticks) << "picture " << i;
    }
}

// libmng's pictures and timers (the last picture's timer is its end).
void expect_same_in_libmng(const bytes& want_file, const bytes& got_file)
{
    const libmng_result want = libmng_play(want_file, libmng_mode::read_display, nullptr, true);
    const libmng_result got = libmng_play(got_file, libmng_mode::read_display, nullptr, true);
    ASSERT_TRUE(want.ok) << want.error;
    ASSERT_TRUE(got.ok) << got.error;
    ASSERT_EQ(got.frames.size(), want.frames.size());
    for (size_t i = 0; i < want.frames.size(); ++i)
        EXPECT_EQ(got.frames[i].rgb, want.frames[i].rgb) << "libmng picture " << i;
    // The delays are compared as the text of the settimer lines in the trace, in their order, so a
    // timer that is missing, added or changed shows up.
    std::vector<std::string> want_timers, got_timers;
    for (const auto& line : want.trace)
        if (line.rfind("settimer", 0) == 0)
            want_timers.push_back(line);
    for (const auto& line : got.trace)
        if (line.rfind("settimer", 0) == 0)
            got_timers.push_back(line);
    EXPECT_EQ(got_timers, want_timers);
}

// Runs animexpand with the given arguments and returns its status and both output streams. Nothing
// is checked here, because many tests expect a failure.
run_result expand(const std::vector<std::string>& args)
{
    std::vector<std::string> argv = {ANIMEXPAND_BIN};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_program(argv);
}

// Runs animpress with the options ahead of the two paths.
run_result press(const std::vector<std::string>& options, const std::string& from, const std::string& to)
{
    std::vector<std::string> argv = {ANIMPRESS_BIN};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.insert(argv.end(), {from, to});
    return run_program(argv);
}

// The bare names in a folder, without descending into it. Compared with an exact set, they show
// both a missing result and a temporary file left behind.
std::set<std::string> folder_names(const fs::path& dir)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.insert(entry.path().filename().string());
    return names;
}

}  // namespace

// Takes each case through x.mng (input), y.mng (animpress) and z.mng (animexpand). libmng compares
// z with y, and the test player compares z with x, so an error that animpress and animexpand had
// in common would still show against the input.
TEST(AnimexpandRun, GivesBackTheFramesOfAnimpressOutputOfEveryOption)
{
    struct option_case {
        bool palette;
        std::vector<std::string> options;
    };
    // Each option stands alone at least once, and some are combined, because tiles (-s) and the
    // other options change how a picture is put together. The palette inputs have a list of their
    // own with -e.
    const option_case cases[] = {
        {false, {}},           {false, {"-9"}},        {false, {"-s", "4x4"}}, {false, {"-r"}},
        {false, {"-z"}},       {false, {"-z", "-s", "4x4", "-r"}},            {true, {}},
        {true, {"-e"}},        {true, {"-z", "-s", "4x4"}},
    };
    for (const option_case& c : cases) {
        std::string label = c.palette ? "palette" : "rgb";
        for (const std::string& o : c.options)
            label += " " + o;
        SCOPED_TRACE(label);
        scratch_dir dir;
        const bytes input = input_file(c.palette);
        write_file(dir.file("x.mng"), input);
        ASSERT_EQ(press(c.options, dir.file("x.mng"), dir.file("y.mng")).status, 0);
        const run_result r = expand({dir.file("y.mng"), dir.file("z.mng")});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        const bytes y = read_file(dir.file("y.mng")), z = read_file(dir.file("z.mng"));
        expect_same_in_libmng(y, z);
        expect_same_pictures(player_pictures(input), player_pictures(z));
        // The result must be plain enough for animpress to take it again with no options.
        EXPECT_EQ(press({}, dir.file("z.mng"), dir.file("again.mng")).status, 0);
        // pngcheck judges the file's structure apart from both players; with -q it speaks up only
        // when something is wrong, and its output is then shown with the failure.
        const run_result check = run_program({PNGCHECK_BIN, "-q", dir.file("z.mng")});
        EXPECT_EQ(check.status, 0) << check.out << check.err;
    }
}

// Reads timing.txt in step with the expected pictures, four lines for each, and rebuilds every
// expected number from the running start tick. An entry with a line too many or too few would put
// all later ones out of step.
TEST(AnimexpandRun, PngFolderHoldsEveryPictureAndItsTime)
{
    scratch_dir dir;
    const bytes input = input_file(false);
    write_file(dir.file("x.mng"), input);
    ASSERT_EQ(press({"-s", "4x4"}, dir.file("x.mng"), dir.file("y.mng")).status, 0);
    const run_result r = expand({"-p", dir.file("y.mng"), dir.file("frames")});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<timed_picture> want = player_pictures(input);
    // One PNG for each of the seven pictures, and timing.txt.
    EXPECT_EQ(folder_names(dir.path() / "frames").size(), want.size() + 1);
    std::ifstream timing(dir.file("frames/timing.txt"));
    std::string line;
    std::getline(timing, line);
    EXPECT_EQ(line, "ffconcat version 1.0");
    std::getline(timing, line);  // the comment that says what follows
    // The start of the current picture in ticks; it moves on by whole pictures, so rounding does
    // not build up.
    uint64_t start = 0;
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE("picture " + std::to_string(i));
        std::string file_line, option_line, duration_line, ticks_line;
        std::getline(timing, file_line);
        std::getline(timing, option_line);
        std::getline(timing, duration_line);
        std::getline(timing, ticks_line);
        char name[32];
        // Numbers start at 0 and have five digits, so names in sorted order are in playing order:
        // frame00000.png, frame00001.png.
        std::snprintf(name, sizeof name, "frame%05zu.png", i);
        EXPECT_EQ(file_line, std::string("file ") + name);
        EXPECT_EQ(option_line, "option framerate 30");
        // Delays of 1 to 5 ticks at 30 a second: each duration runs from
        // the microsecond its start falls in to the one its end falls in.
        const uint64_t end = start + want[i].ticks;
        // The last picture's last tick is listed again on its own.
        const bool last = i + 1 == want.size();
        // Both ends are rounded down before they are subtracted, which makes the durations add up
        // exactly. Picture 2 runs from tick 2 to 5: 166666 - 66666 = 100000. The last runs from
        // tick 10 to 15 but is listed to tick 14 only: 466666 - 333333 = 133333.
        const uint64_t us = (last ? end - 1 : end) * 1000000 / 30 - start * 1000000 / 30;
        char duration[48];
        // The fixed "0." holds because no picture here lasts a second; the longest is 5 ticks, a
        // sixth of one.
        std::snprintf(duration, sizeof duration, "duration 0.%06u", unsigned(us));
        EXPECT_EQ(duration_line, duration);
        // Unlike the duration, this comment line counts the last picture whole. For it the line
        // reads "# ticks 10 5 ms 333 167", since 500 - 333 = 167.
        EXPECT_EQ(ticks_line, "# ticks " + std::to_string(start) + " " + std::to_string(want[i].ticks) + " ms " +
                                  std::to_string(start * 1000 / 30) + " " +
                                  std::to_string(end * 1000 / 30 - start * 1000 / 30));
        start = end;
        // The closing entry names the same PNG again for the final tick, 14 to 15: 500000 - 466666
        // = 33334 microseconds. It has no "# ticks" line of its own.
        if (last) {
            std::getline(timing, file_line);
            EXPECT_EQ(file_line, std::string("file ") + name);
            std::getline(timing, option_line);
            EXPECT_EQ(option_line, "option framerate 30");
            std::getline(timing, duration_line);
            EXPECT_EQ(duration_line, "duration 0.033334");
        }
        // Each PNG, put in an MNG of its own, shows the picture.
        const bytes png = read_file(dir.file(std::string("frames/") + name));
        // Without at least the signature, the slices below would run past the end of the data.
        ASSERT_GT(png.size(), 8u);
        EXPECT_EQ(bytes(png.begin(), png.begin() + 8), (bytes{0x89, 'P', 'N', 'G', 13, 10, 26, 10}));
        EXPECT_EQ(run_program({PNGCHECK_BIN, "-q", dir.file(std::string("frames/") + name)}).status, 0);
        // An MNG carries a PNG's chunks without the 8-byte PNG signature, so that is cut off
        // before the rest goes between MHDR and MEND.
        const bytes one = cat({signature(), chunk("MHDR", mhdr_data(frame_w, frame_h, 30)),
                               bytes(png.begin() + 8, png.end()), chunk("MEND", {})});
        const std::vector<timed_picture> got = player_pictures(one);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].rgb, want[i].rgb);
    }
}

// Checks -r, -f and -b on a plain input file, without animpress in between. All three rest on the
// base period, the longest span of ticks that divides every delay.
TEST(AnimexpandRun, RawFramesAndBaseRateRepeatLongPictures)
{
    scratch_dir dir;
    const bytes input = input_file(false);
    write_file(dir.file("x.mng"), input);
    const std::vector<timed_picture> want = player_pictures(input);
    // Delays 1, 1, 3, 1, 2, 2, 5 have the base period 1: 15 frames at 30/1.
    bytes repeated;
    // The expected stream repeats each picture once for every tick: 15 frames of 720 bytes, 10800
    // in all.
    for (const timed_picture& p : want)
        for (uint64_t i = 0; i < p.ticks; ++i)
            repeated.insert(repeated.end(), p.rgb.begin(), p.rgb.end());

    const run_result raw = expand({"-r", dir.file("x.mng"), "-"});
    ASSERT_EQ(raw.status, 0) << raw.err;
    EXPECT_EQ(raw.err, "");
    // -f prints, on standard output, the options ffmpeg needs to read the stream of -r. The raw
    // frames have no header, so size and rate must come from here.
    const run_result options = expand({"-f", dir.file("x.mng")});
    ASSERT_EQ(options.status, 0) << options.err;
    EXPECT_EQ(options.out, "-video_size 20x12 -framerate 30/1\n");
    EXPECT_EQ(options.err, "");
    EXPECT_EQ(bytes(raw.out.begin(), raw.out.end()), repeated);
    // Writing to a named file must give the same bytes as writing to "-".
    ASSERT_EQ(expand({"-r", dir.file("x.mng"), dir.file("x.rgb")}).status, 0);
    EXPECT_EQ(read_file(dir.file("x.rgb")), repeated);

    // -b unrolls the repeats into an MNG, where each frame then lasts a single tick.
    ASSERT_EQ(expand({"-b", dir.file("x.mng"), dir.file("b.mng")}).status, 0);
    const std::vector<timed_picture> base = player_pictures(read_file(dir.file("b.mng")));
    // Stops here on a wrong count, because the loop uses the index to cut slices out of the 15
    // expected frames.
    ASSERT_EQ(base.size(), 15u);
    for (size_t i = 0; i < base.size(); ++i) {
        EXPECT_EQ(base[i].ticks, 1u);
        EXPECT_EQ(bytes(base[i].rgb), bytes(repeated.begin() + long(i * base[i].rgb.size()),
                                            repeated.begin() + long((i + 1) * base[i].rgb.size())));
    }

    // Delays of 2 and 4 ticks at 30 per second: base period 2, 15 frames a second.
    using objects::fram;
    // The delays last 2 + 4 = 6 ticks, which at a base period of 2 makes 3 frames: one of the
    // first picture and two of the second. The rate is 30 / 2 = 15.
    const bytes even = cat({signature(), chunk("MHDR", mhdr_data(frame_w, frame_h, 30)), fram(1, 2, 2),
                            png_group(scene(0, false)), fram(1, 2, 4), png_group(scene(1, false)), chunk("MEND", {})});
    write_file(dir.file("even.mng"), even);
    const run_result even_raw = expand({"-r", dir.file("even.mng"), "-"});
    EXPECT_EQ(expand({"-f", dir.file("even.mng")}).out, "-video_size 20x12 -framerate 15/1\n");
    // Three frames of 720 bytes are 2160 bytes.
    EXPECT_EQ(even_raw.out.size(), size_t(frame_w) * frame_h * 3 * 3);
}

// The output may take the place of its own input. That needs the input to be fully used before it
// is replaced, and the folder must hold no other file afterwards.
TEST(AnimexpandRun, SameFileInAndOut)
{
    scratch_dir dir;
    const bytes input = input_file(true);
    write_file(dir.file("x.mng"), input);
    ASSERT_EQ(expand({dir.file("x.mng"), dir.file("x.mng")}).status, 0);
    expect_same_pictures(player_pictures(input), player_pictures(read_file(dir.file("x.mng"))));
    EXPECT_EQ(folder_names(dir.path()), (std::set<std::string>{"x.mng"}));
}

// Runs each bad file through each output form, then tries refused command lines, and last the
// rules for a folder that exists.
TEST(AnimexpandRun, BadInputGetsOneLineAndChangesNothing)
{
    const bytes good = input_file(false);
    // Stands at the output path before the run. Finding it unchanged shows that a failing run
    // neither truncated nor replaced the old file.
    const bytes keep = {'k', 'e', 'e', 'p', '\n'};
    struct bad_case {
        const char* name;
        bytes file;
    };
    bytes bad_crc = good;
    // Byte 40 lies in the MHDR data, which follows 8 bytes of signature and 8 of length and type
    // and fills bytes 16 to 43. The stored CRC is left alone, so it no longer matches.
    bad_crc[40] ^= 1;
    // The last 12 bytes of the good file are the empty MEND chunk: length, type and CRC. Cutting
    // 30 therefore damages the last picture too, while cutting 12 leaves room to slip in a LOOP
    // chunk ahead of a new MEND.
    const bad_case cases[] = {
        {"not an MNG", bytes(40, 'x')},
        {"cut short", bytes(good.begin(), good.end() - 30)},
        {"bad CRC", bad_crc},
        {"a chunk it does not know", cat({bytes(good.begin(), good.end() - 12), chunk("LOOP", {0, 0, 0, 0, 2}),
                                          chunk("MEND", {})})},
        {"a huge frame", cat({signature(), chunk("MHDR", mhdr_data(0x10000, 0x10000)), chunk("MEND", {})})},
        // Fine in the default form, but a billion frames at the base rate.
        {"a delay of a billion periods", cat({signature(), chunk("MHDR", mhdr_data(1, 1, 1000)),
                                              objects::dot(1, 1, 1), objects::fram(1, 2, 1000000000),
                                              objects::dot(2, 2, 2), chunk("MEND", {})})},
    };
    const std::vector<std::vector<std::string>> forms = {{}, {"-b"}, {"-r"}, {"-p"}, {"-f"}};
    for (const bad_case& c : cases)
        for (const auto& form : forms) {
            // The default form and -p write a picture once however long it lasts, so the long
            // delay is no error for them.
            if (std::string(c.name).rfind("a delay", 0) == 0 && (form.empty() || form[0] == "-p"))
                continue;
            const bool options_only = !form.empty() && form[0] == "-f";
            SCOPED_TRACE(std::string(c.name) + (form.empty() ? "" : " " + form[0]));
            scratch_dir dir;
            write_file(dir.file("in.mng"), c.file);
            const bool folder = !form.empty() && form[0] == "-p";
            // The -p form gets no file in its way, since it would be refused for that and not for
            // its input. Its check is that no folder appears.
            if (!folder)
                write_file(dir.file("out"), keep);
            std::vector<std::string> args = form;
            args.push_back(dir.file("in.mng"));
            // -f takes the input alone; a second path would make it a wrong command line.
            if (!options_only)
                args.push_back(dir.file("out"));
            const run_result r = expand(args);
            EXPECT_EQ(r.status, 1);
            // One line means one newline, whatever the reason in it says.
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
            EXPECT_EQ(r.out, "");
            if (folder) {
                EXPECT_EQ(folder_names(dir.path()), (std::set<std::string>{"in.mng"}));
            } else {
                EXPECT_EQ(read_file(dir.file("out")), keep);
                // The exact set also rules out a temporary file next to the output.
                EXPECT_EQ(folder_names(dir.path()), (std::set<std::string>{"in.mng", "out"}));
            }
        }

    scratch_dir dir;
    write_file(dir.file("in.mng"), good);
    // Among these are missing paths, an unknown option, forms that exclude each other, an MNG sent
    // to "-", and limits that are no number or have an unknown suffix. The last two limits do not
    // fit in 64 bits: 17179869184T is 2^34 * 2^40 = 2^74.
    const std::vector<std::vector<std::string>> refused = {
        {}, {dir.file("in.mng")}, {"-x", dir.file("in.mng"), dir.file("o")}, {"-p", "-r", dir.file("in.mng"), "o"},
        {dir.file("in.mng"), "-"}, {dir.file("missing.mng"), dir.file("o")}, {"-f", dir.file("in.mng"), "o"},
        {"-f", "-r", dir.file("in.mng")}, {"-l", "-r", dir.file("in.mng"), "-"}, {"-l", "12X", "-r", dir.file("in.mng"), "-"},
        {"-l", "99999999999999999999", "-r", dir.file("in.mng"), "-"}, {"-l", "17179869184T", "-f", dir.file("in.mng")},
    };
    for (const auto& args : refused) {
        // Only status and some message are asked for, as the text may be longer than one line
        // here.
        const run_result r = expand(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_FALSE(r.err.empty());
    }
    // A folder that is there already is not replaced unless it is empty.
    fs::create_directory(dir.path() / "full");
    // Some content of the user's own, which must survive a run aimed at its folder.
    write_file(dir.file("full/mine"), keep);
    EXPECT_EQ(expand({"-p", dir.file("in.mng"), dir.file("full")}).status, 1);
    EXPECT_EQ(read_file(dir.file("full/mine")), keep);
    fs::create_directory(dir.path() / "empty");
    EXPECT_EQ(expand({"-p", dir.file("in.mng"), dir.file("empty")}).status, 0);
    // Seven pictures and timing.txt.
    EXPECT_EQ(folder_names(dir.path() / "empty").size(), 8u);
    // No refused command line above left its output or a temporary folder behind.
    EXPECT_EQ(folder_names(dir.path()), (std::set<std::string>{"in.mng", "full", "empty"}));
}

TEST(AnimexpandRun, InterruptedFolderLeavesNothing)
{
    // A noisy 640 x 480 picture shown 400 times: small to read, slow to write.
    // The signal goes once the temporary folder holds a picture, so the run is
    // under way and hundreds of pictures from its end, under a sanitizer too.
    test_frame noise{640, 480, 3, bytes(size_t(640) * 480 * 3), {}};
    // The fixed start value makes the noise, and so the load, the same in each run.
    uint32_t state = 1;
    for (uint8_t& b : noise.pixels) {
        // A linear congruential generator; unsigned arithmetic wraps at 2^32 by definition. The
        // top byte is taken because the low bits of such a generator repeat after short periods.
        state = state * 1103515245u + 12345u;
        b = uint8_t(state >> 24);
    }
    // The noise is stored once as object 1; each later DHDR and IEND pair shows it again at a cost
    // of a few bytes.
    bytes file = cat({objects::mhdr_file(640, 480), objects::defi(1, 0, 0, 0), png_group(noise)});
    for (int i = 0; i < 400; ++i)
        file = cat({file, objects::dhdr_same(1), objects::iend()});
    file = cat({file, objects::mend()});
    // Each signal gets a fresh folder and a run of its own.
    for (int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(sig);
        scratch_dir dir;
        write_file(dir.file("in.mng"), file);
        // Standard error goes beside the scratch folder, not into it, and is
        // shown when the run does not end by the signal: a sanitizer's report
        // (ThreadSanitizer's exits with a status of its own) is the reason.
        const std::string err_path = dir.path().string() + ".err";
        // The run is started directly and not through a helper that waits for its end, because the
        // test needs the process id while the run is still going.
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // These are strings of their own because posix_spawn wants an array of non-const char
        // pointers; they stay alive past the call.
        std::string bin = ANIMEXPAND_BIN, flag = "-p", from = dir.file("in.mng"), to = dir.file("frames");
        char* argv[] = {bin.data(), flag.data(), from.data(), to.data(), nullptr};
        pid_t pid = 0;
        ASSERT_EQ(posix_spawn(&pid, bin.c_str(), &actions, nullptr, argv, environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        // Wait until the temporary folder holds a picture, then interrupt.
        bool seen = false, exited = false;
        int wstatus = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        // Ends when a picture is seen, when the run is over, or after two minutes, so a run that
        // hangs cannot hang the test.
        while (!seen && !exited && std::chrono::steady_clock::now() < deadline) {
            for (const auto& entry : fs::directory_iterator(dir.path()))
                if (entry.is_directory() && !fs::is_empty(entry.path()))
                    seen = true;
            if (!seen) {
                // WNOHANG makes this a mere look. Once it returns the pid, the process has been
                // reaped and its status is in wstatus.
                exited = waitpid(pid, &wstatus, WNOHANG) == pid;
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        }
        // After the process has been reaped its id may belong to another one, so it must be
        // neither signalled nor waited for again.
        if (!exited) {
            kill(pid, sig);
            // This wait blocks, so the folder is looked at only after the run has finished
            // cleaning up.
            waitpid(pid, &wstatus, 0);
        }
        std::ifstream err_file(err_path);
        const std::string err{std::istreambuf_iterator<char>(err_file), std::istreambuf_iterator<char>()};
        fs::remove(err_path);
        EXPECT_TRUE(seen) << "no picture came before the run ended or the deadline";
        // The process must end by the signal itself, not by an exit status, so that a shell or
        // script that started it can tell it was interrupted.
        ASSERT_TRUE(WIFSIGNALED(wstatus)) << "the run exited with " << WEXITSTATUS(wstatus) << ":\n" << err;
        EXPECT_EQ(WTERMSIG(wstatus), sig);
        EXPECT_EQ(err, "");
        // Neither the temporary folder nor "frames" is left.
        EXPECT_EQ(folder_names(dir.path()), (std::set<std::string>{"in.mng"}));
    }
}

// Builds files whose headers alone are reason to refuse them, puts a huge IDAT behind, and runs
// animexpand with less address space than the file is long.
TEST(AnimexpandRun, HugeHeaderIsRefusedBeforeTheDataIsRead)
{
    if (sanitizer_shadow)
        GTEST_SKIP() << "the sanitizer's shadow memory does not fit under an address-space limit";
    // A frame size no picture may have, then 320 MiB of IDAT (a hole in a
    // sparse file: no disk, and zeros read fast). Read whole, the file alone
    // is more than the 200 MB the run is allowed; the refusal must come from
    // the headers.
    constexpr uint64_t body = uint64_t(320) << 20;
    // Here the MHDR is fine and the IHDR is at fault, so the check on the image size is reached
    // and not the one on the frame size.
    const bytes ihdr_ahead = cat({signature(), chunk("MHDR", mhdr_data(16, 16)),
                                  chunk("IHDR", ihdr_data(100000, 100000, 2))});
    // The position in the message is the end of the refused chunk: 8 + 40 = 48 for the signature
    // and MHDR, and 25 more for the IHDR make 73.
    const struct {
        bytes head;
        std::string reason;
    } cases[] = {
        {cat({signature(), chunk("MHDR", mhdr_data(100000, 100000))}), "unsupported frame size (at byte 48)"},
        {ihdr_ahead, "unsupported image size (at byte 73)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        scratch_dir dir;
        // The IDAT is begun by hand with only its length and type, since building it with its data
        // would need all of it in memory.
        const bytes head = cat({c.head, be32(uint32_t(body)), {'I', 'D', 'A', 'T'}});
        write_file(dir.file("in.mng"), head);
        // Growing the file adds the body and 4 bytes for the CRC, all zeros, so the chunk has its
        // full length and the file does not count as cut short.
        fs::resize_file(dir.file("in.mng"), head.size() + body + 4);
        const run_result r =
            run_with_address_limit({ANIMEXPAND_BIN, dir.file("in.mng"), dir.file("out.mng")}, uint64_t(200) << 20);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "Cannot play " + dir.file("in.mng") + ": " + c.reason + "\n");
        EXPECT_EQ(folder_names(dir.path()), (std::set<std::string>{"in.mng"}));
    }
}

namespace {

// The durations in timing.txt, as whole microseconds and milliseconds.
struct listed_time {
    // Taken from the "duration" lines; for the last picture it is the sum of its two entries.
    uint64_t us = 0;
    // Taken from the "# ticks" line, which already counts the last picture whole.
    uint64_t ms = 0;
};

// Reads the list into one entry for each picture. A "duration" line is held back until the "#
// ticks" line that follows closes the picture; other lines match neither pattern and are passed
// over.
std::vector<listed_time> listed_times(const std::string& timing_path)
{
    std::ifstream timing(timing_path);
    std::vector<listed_time> out;
    uint64_t pending_us = 0;
    for (std::string line; std::getline(timing, line);) {
        unsigned long long whole = 0, fraction = 0, start = 0, ticks = 0, ms_start = 0, ms = 0;
        int digits = 0;
        // %n does not add to the count sscanf returns, so 2 means that both numbers were read.
        if (std::sscanf(line.c_str(), "duration %llu.%llu%n", &whole, &fraction, &digits) == 2) {
            // The fraction is read as a whole number of microseconds, which is right only with six
            // digits: "0.033333" gives 33333, while "0.03" would give 3.
            EXPECT_EQ(line.size() - line.find('.') - 1, 6u) << line;
            pending_us += whole * 1000000 + fraction;
        } else if (std::sscanf(line.c_str(), "# ticks %llu %llu ms %llu %llu", &start, &ticks, &ms_start, &ms) == 4) {
            // The closing entry of the list has no "# ticks" line, so its duration is still
            // pending when the loop ends.
            out.push_back({pending_us, ms});
            pending_us = 0;
        }
    }
    // The last picture's last tick, listed after it.
    if (!out.empty())
        out.back().us += pending_us;
    return out;
}

}  // namespace

TEST(AnimexpandRun, TimingListAddsUpToEveryPicturesStart)
{
    // Whatever a consumer adds up, from the microseconds (ffmpeg) or the
    // milliseconds (img2webp), each picture starts within one unit of its
    // start in ticks, never late: cut one by one, 1201 pictures of 1/60 s
    // listed as 0.016 s ended at 19.2 s instead of 20.02 s.
    struct timing_case {
        const char* name;
        uint32_t ticks_per_second;
        std::vector<uint32_t> delays;  // cycled over the pictures
        uint32_t pictures;
    };
    const timing_case cases[] = {
        {"1/60 s pictures", 60, {1}, 1201},
        {"1 to 3 ticks at 7 a second", 7, {1, 2, 3}, 40},
        {"ticks of milliseconds (0 per second)", 0, {16, 17, 1}, 30},
        {"30 a second, long delays", 30, {1, 1000, 7}, 21},
    };
    for (const timing_case& c : cases) {
        SCOPED_TRACE(c.name);
        bytes file = cat({signature(), chunk("MHDR", mhdr_data(1, 1, c.ticks_per_second))});
        // The two low bytes of the index go into the colour, so the pictures all differ.
        for (uint32_t i = 0; i < c.pictures; ++i)
            file = cat({file, objects::fram(1, 1, c.delays[i % c.delays.size()]),
                        objects::dot(uint8_t(i), uint8_t(i >> 8), 7)});
        file = cat({file, chunk("MEND", {})});
        scratch_dir dir;
        write_file(dir.file("in.mng"), file);
        const run_result r = expand({"-p", dir.file("in.mng"), dir.file("f")});
        ASSERT_EQ(r.status, 0) << r.err;
        const std::vector<listed_time> times = listed_times(dir.file("f/timing.txt"));
        ASSERT_EQ(times.size(), c.pictures);
        // With 0 ticks per second in the MHDR, this test counts a tick as one millisecond.
        const uint64_t per_second = c.ticks_per_second == 0 ? 1000 : c.ticks_per_second;
        uint64_t end_ticks = 0, us = 0, ms = 0;
        // Compares running sums, not single durations: each must equal the rounded-down end of the
        // picture, which is the start of the next. At 60 a second the ends are 16, 33 and 50 ms,
        // so the listed values are 16, 17 and 17.
        for (uint32_t i = 0; i < c.pictures; ++i) {
            end_ticks += c.delays[i % c.delays.size()];
            us += times[i].us;
            ms += times[i].ms;
            ASSERT_EQ(us, end_ticks * 1000000 / per_second) << "picture " << i;
            ASSERT_EQ(ms, end_ticks * 1000 / per_second) << "picture " << i;
        }
    }
}

// Checks the exact message for paths that cannot be read or written, with a reason in the system's
// words where the system gave one, and that no attempt leaves a trace.
TEST(AnimexpandRun, FileFailuresNameThePathAndTheReason)
{
    scratch_dir dir;
    write_file(dir.file("in.mng"), input_file(false));
    // A plain file that serves both as a wrong parent folder and as a wrong target for -p.
    write_file(dir.file("plain"), {'k'});
    fs::create_directory(dir.path() / "folder");
    const std::string in = dir.file("in.mng");
    struct failure_case {
        std::vector<std::string> args;
        std::string line;
    };
    std::vector<failure_case> cases = {
        {{dir.file("nonexist.mng"), dir.file("o.mng")},
         "Cannot read " + dir.file("nonexist.mng") + ": No such file or directory"},
        {{dir.file("folder"), dir.file("o.mng")}, "Cannot read " + dir.file("folder") + ": Is a directory"},
        {{in, "/nonexistent/x.mng"}, "Cannot write /nonexistent/x.mng: No such file or directory"},
        {{"-r", in, "/nonexistent/x.rgb"}, "Cannot write /nonexistent/x.rgb: No such file or directory"},
        {{"-p", in, "/nonexistent/f"}, "Cannot write /nonexistent/f: No such file or directory"},
        {{in, dir.file("folder")}, "Cannot write " + dir.file("folder") + ": Is a directory"},
        {{in, dir.file("plain/x.mng")}, "Cannot write " + dir.file("plain/x.mng") + ": Not a directory"},
        {{"-p", in, dir.file("plain")}, "Cannot write " + dir.file("plain") + ": it exists and is not an empty folder"},
        // A write that fails at its end, after the frames went out.
        {{in, "/dev/full"}, "Cannot write /dev/full: No space left on device"},
        {{"-r", in, "/dev/full"}, "Cannot write /dev/full: No space left on device"},
    };
    if (geteuid() != 0) {
        // Permissions do not hold back root.
        fs::create_directory(dir.path() / "locked");
        // Without write permission the folder can be entered and listed, but nothing can be
        // created in it.
        fs::permissions(dir.path() / "locked", fs::perms::owner_read | fs::perms::owner_exec);
        cases.push_back({{in, dir.file("locked/x.mng")}, "Cannot write " + dir.file("locked/x.mng") + ": Permission denied"});
        cases.push_back({{"-p", in, dir.file("locked/f")}, "Cannot write " + dir.file("locked/f") + ": Permission denied"});
    }
    for (const failure_case& c : cases) {
        std::string label;
        for (const std::string& a : c.args)
            label += a + " ";
        SCOPED_TRACE(label);
        const run_result r = expand(c.args);
        EXPECT_EQ(r.status, 1);
        // The one line, and nothing before it (-r once gave its frame size first).
        EXPECT_EQ(r.err, c.line + "\n");
        EXPECT_EQ(r.out, "");
    }
    // The run that was given this folder as its output file must not have put anything into it.
    EXPECT_EQ(folder_names(dir.path() / "folder").size(), 0u);
    // The folder exists only when the test does not run as root. It goes before the final listing,
    // so the expected names are the same in both cases.
    if (fs::exists(dir.path() / "locked")) {
        fs::permissions(dir.path() / "locked", fs::perms::owner_all, fs::perm_options::replace);
        fs::remove(dir.path() / "locked");
    }
    EXPECT_EQ(folder_names(dir.path()), (std::set<std::string>{"in.mng", "plain", "folder"}));
}

// Checks that -r and -f work out the full size first and refuse it with the same message, and that
// -l moves the limit, on one huge and one tiny file of equal timing.
TEST(AnimexpandRun, RawFramesPastTheLimitAreRefusedBeforeTheFirst)
{
    // Pictures of 1000 and 999 ticks at 1000 a second: 1999 frames at 1000
    // a second, 48 MiB a frame of 4096 x 4096, 100 GB from a file of a
    // few kilobytes.
    using objects::fram;
    // 1000 and 999 have no common divisor but 1, so the base period is one tick and the pictures
    // unroll to 1000 + 999 = 1999 frames. Each is one flat colour, which compresses to very
    // little.
    const auto two_pictures = [](uint32_t w, uint32_t h) {
        test_frame black{w, h, 3, bytes(size_t(w) * h * 3, 0), {}};
        test_frame grey{w, h, 3, bytes(size_t(w) * h * 3, 128), {}};
        return cat({signature(), chunk("MHDR", mhdr_data(w, h, 1000)), fram(1, 1, 1000), png_group(black, 9),
                    fram(1, 1, 999), png_group(grey, 9), chunk("MEND", {})});
    };
    scratch_dir dir;
    write_file(dir.file("huge.mng"), two_pictures(4096, 4096));
    EXPECT_LT(fs::file_size(dir.file("huge.mng")), 200000u);
    write_file(dir.file("small.mng"), two_pictures(4, 2));
    // 4096 * 4096 * 3 = 50331648 bytes a frame, times 1999 is 100612964352. The limit without -l
    // is 16 GiB.
    const std::string huge_line = "Cannot expand " + dir.file("huge.mng") +
                                  ": 1999 frames of 4096x4096 at 1000/1 a second come to 100612964352 bytes, more "
                                  "than the limit of 17179869184 (-l raises it)\n";
    // 1999 frames of 4 x 2 are 47976 bytes.
    const std::string small_line = "Cannot expand " + dir.file("small.mng") +
                                   ": 1999 frames of 4x2 at 1000/1 a second come to 47976 bytes, more than the "
                                   "limit of 47975 (-l raises it)\n";
    struct limit_case {
        std::vector<std::string> args;
        std::string err;  // empty: accepted
    };
    // The limit itself is still allowed: 47976 bytes pass at 47976 and fail at 47975. The cases
    // also cover -l before and after the form, a value joined to it, and the suffixes, where 1k is
    // 1024.
    const limit_case cases[] = {
        {{"-r", dir.file("huge.mng"), "-"}, huge_line},
        {{"-f", dir.file("huge.mng")}, huge_line},
        {{"-r", "-l", "47975", dir.file("small.mng"), "-"}, small_line},
        {{"-l47975", "-f", dir.file("small.mng")}, small_line},
        {{"-r", "-l", "47976", dir.file("small.mng"), "-"}, ""},
        {{"-r", "-l", "1k", dir.file("small.mng"), dir.file("out.rgb")},
         "Cannot expand " + dir.file("small.mng") +
             ": 1999 frames of 4x2 at 1000/1 a second come to 47976 bytes, more than the limit of 1024 (-l raises "
             "it)\n"},
        {{"-f", "-l", "1G", dir.file("small.mng")}, ""},
    };
    for (const limit_case& c : cases) {
        std::string label;
        for (const std::string& a : c.args)
            label += a + " ";
        SCOPED_TRACE(label);
        const run_result r = expand(c.args);
        EXPECT_EQ(r.err, c.err);
        if (c.err.empty()) {
            EXPECT_EQ(r.status, 0);
            // An accepted -r gives the 47976 raw bytes, and an accepted -f its one line of
            // options.
            EXPECT_TRUE(r.out.size() == 47976 || r.out == "-video_size 4x2 -framerate 1000/1\n") << r.out.size();
        } else {
            EXPECT_EQ(r.status, 1);
            // No frame may have gone out before the refusal, or a program at the other end of a
            // pipe would take it for the start of a stream.
            EXPECT_EQ(r.out, "");
        }
    }
    // The default form and -p write each picture once, so no limit applies.
    EXPECT_EQ(expand({"-p", dir.file("small.mng"), dir.file("f")}).status, 0);
    // out.rgb is absent because its run was refused before the file was made.
    EXPECT_EQ(folder_names(dir.path()), (std::set<std::string>{"huge.mng", "small.mng", "f"}));
}
