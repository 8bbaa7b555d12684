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

// POSIX leaves this declaration to the program. posix_spawn gets it below, so that the child runs
// with the test's own environment.
extern char** environ;

namespace {

// Wide enough for the whole block at the last step: at step 6 it covers x from 12 to 16.
constexpr uint32_t frame_w = 20, frame_h = 12;

// A block that moves over a gradient, with a colour count small enough for
// -r; frames 3 and 4 are the same.
test_frame scene(uint32_t step, bool palette)
{
    test_frame f{frame_w, frame_h, palette ? 1u : 3u, {}, {}};
    // Step 4 is drawn as step 3, which gives two equal pictures in a row that must still come out
    // as two.
    const uint32_t at = step == 4 ? 3 : step;
    for (uint32_t y = 0; y < frame_h; ++y)
        for (uint32_t x = 0; x < frame_w; ++x) {
            const bool block = x >= at * 2 && x < at * 2 + 5 && y >= 3 && y < 8;
            // The background uses indexes 0 to 11 and the block 15, so a scene has at most 13
            // colours.
            const uint8_t index = uint8_t(block ? 15 : (x + y) % 12);
            if (palette) {
                f.pixels.push_back(index);
            } else {
                f.pixels.insert(f.pixels.end(), {uint8_t(index * 20), uint8_t(200 - index * 9), uint8_t(index * 3)});
            }
        }
    // The same formula as in the RGB branch, so both kinds of scene show the same colours. Entry
    // 15 is (44, 65, 45), as 300 wraps to 44 in a byte.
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
    // One entry per picture, written just ahead of its image. An empty entry writes no FRAM, so
    // that picture takes the delay already in force: picture 5 keeps the 2 ticks set before
    // picture 4. The seven delays add up to 15 ticks.
    const bytes delays[] = {{}, fram(1), fram(1, 1, 3), fram(1), fram(1, 2, 2), {}, fram(1, 1, 5)};
    bytes file = cat({signature(), chunk("MHDR", mhdr_data(frame_w, frame_h, 30))});
    for (uint32_t i = 0; i < 7; ++i)
        file = cat({file, delays[i], png_group(scene(i, palette))});
    return cat({file, chunk("MEND", {})});
}

// Ticks count at the rate in the file's MHDR, which is 30 a second in input_file.
struct timed_picture {
    bytes rgb;
    uint64_t ticks;
};

// Uses EXPECT because a fatal gtest assertion cannot stand in a function that returns a value.
// After a failed play the caller still gets whatever frames the result holds.
std::vector<timed_picture> player_pictures(const bytes& file)
{
    const play_result r = play_mng(file);
    EXPECT_TRUE(r.ok) << r.error;
    std::vector<timed_picture> out;
    for (const played_frame& f : r.frames)
        out.push_back({f.rgb, f.duration_ticks});
    return out;
}

// The count is asserted first so that the loop cannot index past the end of `got`. That assertion
// leaves only this helper; the calling test goes on.
void expect_same_pictures(const std::vector<timed_picture>& want, const std::vector<timed_picture>& got)
{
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
    // Only the settimer lines of the traces are compared, so a difference in other traced calls
    // does not count as a failure.
    std::vector<std::string> want_timers, got_timers;
    for (const auto& line : want.trace)
        if (line.rfind("settimer", 0) == 0)
            want_timers.push_back(line);
    for (const auto& line : got.trace)
        if (line.rfind("settimer", 0) == 0)
            got_timers.push_back(line);
    EXPECT_EQ(got_timers, want_timers);
}

run_result expand(const std::vector<std::string>& args)
{
    std::vector<std::string> argv = {ANIMEXPAND_BIN};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_program(argv);
}

run_result press(const std::vector<std::string>& options, const std::string& from, const std::string& to)
{
    std::vector<std::string> argv = {ANIMPRESS_BIN};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.insert(argv.end(), {from, to});
    return run_program(argv);
}

// A set, because directory iteration has no fixed order. It lists everything directly in the
// folder, subfolders too, so comparing it with the exact names also shows up leftover temporary
// files.
std::set<std::string> folder_names(const fs::path& dir)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.insert(entry.path().filename().string());
    return names;
}

}  // namespace

// Each case goes from x.mng (the input) through animpress to y.mng and through animexpand to
// z.mng. z is then checked against both earlier files, pressed again and given to pngcheck.
TEST(AnimexpandRun, GivesBackTheFramesOfAnimpressOutputOfEveryOption)
{
    struct option_case {
        bool palette;
        std::vector<std::string> options;
    };
    const option_case cases[] = {
        {false, {}},           {false, {"-9"}},        {false, {"-s", "4x4"}}, {false, {"-r"}},
        {false, {"-z"}},       {false, {"-z", "-s", "4x4", "-r"}},            {true, {}},
        {true, {"-e"}},        {true, {"-z", "-s", "4x4"}},
    };
    for (const option_case& c : cases) {
        std::string label = c.palette ? "palette" : "rgb";
        for (const std::string& o : c.options)
            label += " " + o;
        // Names the picture kind and options in every failure message, since all cases run through
        // the same lines.
        SCOPED_TRACE(label);
        scratch_dir dir;
        const bytes input = input_file(c.palette);
        write_file(dir.file("x.mng"), input);
        ASSERT_EQ(press(c.options, dir.file("x.mng"), dir.file("y.mng")).status, 0);
        const run_result r = expand({dir.file("y.mng"), dir.file("z.mng")});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        const bytes y = read_file(dir.file("y.mng")), z = read_file(dir.file("z.mng"));
        // Two comparisons with different references: libmng must play z as it plays the pressed y,
        // and the player must find in z the pictures and times of the input x.
        expect_same_in_libmng(y, z);
        expect_same_pictures(player_pictures(input), player_pictures(z));
        // No options are passed here whatever the case, so z has to be readable by a plain
        // animpress run.
        EXPECT_EQ(press({}, dir.file("z.mng"), dir.file("again.mng")).status, 0);
        const run_result check = run_program({PNGCHECK_BIN, "-q", dir.file("z.mng")});
        EXPECT_EQ(check.status, 0) << check.out << check.err;
    }
}

TEST(AnimexpandRun, PngFolderHoldsEveryPictureAndItsTime)
{
    scratch_dir dir;
    const bytes input = input_file(false);
    write_file(dir.file("x.mng"), input);
    ASSERT_EQ(press({"-s", "4x4"}, dir.file("x.mng"), dir.file("y.mng")).status, 0);
    const run_result r = expand({"-p", dir.file("y.mng"), dir.file("frames")});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<timed_picture> want = player_pictures(input);
    // One file per picture and timing.txt: 8 names for the 7 pictures.
    EXPECT_EQ(folder_names(dir.path() / "frames").size(), want.size() + 1);
    std::ifstream timing(dir.file("frames/timing.txt"));
    std::string line;
    std::getline(timing, line);
    EXPECT_EQ(line, "ffconcat version 1.0");
    std::getline(timing, line);  // the comment that says what follows
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE("picture " + std::to_string(i));
        // Every picture has three lines in timing.txt. The third is read just to keep the loop in
        // step with the file.
        std::string file_line, duration_line, ticks_line;
        std::getline(timing, file_line);
        std::getline(timing, duration_line);
        std::getline(timing, ticks_line);
        char name[32];
        std::snprintf(name, sizeof name, "frame%05zu.png", i);
        EXPECT_EQ(file_line, std::string("file ") + name);
        // Whole milliseconds, rounded down: 1 tick is 33, 2 are 66, 3 are 100 and 5 are 166. The
        // fixed "0." in the format below holds because every delay here is under a second.
        const uint64_t ms = want[i].ticks * 1000 / 30;
        char duration[48];
        std::snprintf(duration, sizeof duration, "duration 0.%03u", unsigned(ms));
        EXPECT_EQ(duration_line, duration);
        // Each PNG, put in an MNG of its own, shows the picture.
        const bytes png = read_file(dir.file(std::string("frames/") + name));
        ASSERT_GT(png.size(), 8u);
        EXPECT_EQ(bytes(png.begin(), png.begin() + 8), (bytes{0x89, 'P', 'N', 'G', 13, 10, 26, 10}));
        EXPECT_EQ(run_program({PNGCHECK_BIN, "-q", dir.file(std::string("frames/") + name)}).status, 0);
        // An image inside an MNG has no PNG signature, so the first 8 bytes are dropped and the
        // chunks from IHDR on are wrapped. No FRAM is added, which is why only the pixels are
        // compared, not the time.
        const bytes one = cat({signature(), chunk("MHDR", mhdr_data(frame_w, frame_h, 30)),
                               bytes(png.begin() + 8, png.end()), chunk("MEND", {})});
        const std::vector<timed_picture> got = player_pictures(one);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].rgb, want[i].rgb);
    }
}

TEST(AnimexpandRun, RawFramesAndBaseRateRepeatLongPictures)
{
    scratch_dir dir;
    const bytes input = input_file(false);
    write_file(dir.file("x.mng"), input);
    const std::vector<timed_picture> want = player_pictures(input);
    // Delays 1, 1, 3, 1, 2, 2, 5 have the base period 1: 15 frames at 30/1.
    bytes repeated;
    // Writes each picture once per tick, giving 15 frames of 20 * 12 * 3 = 720 bytes, 10800 in
    // all.
    for (const timed_picture& p : want)
        for (uint64_t i = 0; i < p.ticks; ++i)
            repeated.insert(repeated.end(), p.rgb.begin(), p.rgb.end());

    const run_result raw = expand({"-r", dir.file("x.mng"), "-"});
    ASSERT_EQ(raw.status, 0) << raw.err;
    // With "-" the frames take standard output, so the size and rate are expected on standard
    // error, and nothing else with them.
    EXPECT_EQ(raw.err, "-video_size 20x12 -framerate 30/1\n");
    EXPECT_EQ(bytes(raw.out.begin(), raw.out.end()), repeated);
    ASSERT_EQ(expand({"-r", dir.file("x.mng"), dir.file("x.rgb")}).status, 0);
    EXPECT_EQ(read_file(dir.file("x.rgb")), repeated);

    ASSERT_EQ(expand({"-b", dir.file("x.mng"), dir.file("b.mng")}).status, 0);
    const std::vector<timed_picture> base = player_pictures(read_file(dir.file("b.mng")));
    ASSERT_EQ(base.size(), 15u);
    // Every frame must last one tick and match its own 720-byte slice of the repeated pictures,
    // which checks the order as well as the count.
    for (size_t i = 0; i < base.size(); ++i) {
        EXPECT_EQ(base[i].ticks, 1u);
        EXPECT_EQ(bytes(base[i].rgb), bytes(repeated.begin() + long(i * base[i].rgb.size()),
                                            repeated.begin() + long((i + 1) * base[i].rgb.size())));
    }

    // Delays of 2 and 4 ticks at 30 per second: base period 2, 15 frames a second.
    using objects::fram;
    const bytes even = cat({signature(), chunk("MHDR", mhdr_data(frame_w, frame_h, 30)), fram(1, 2, 2),
                            png_group(scene(0, false)), fram(1, 2, 4), png_group(scene(1, false)), chunk("MEND", {})});
    write_file(dir.file("even.mng"), even);
    const run_result even_raw = expand({"-r", dir.file("even.mng"), "-"});
    EXPECT_EQ(even_raw.err, "-video_size 20x12 -framerate 15/1\n");
    // The 2-tick picture comes once and the 4-tick picture twice: 3 frames of 720 bytes, 2160 in
    // all.
    EXPECT_EQ(even_raw.out.size(), size_t(frame_w) * frame_h * 3 * 3);
}

// Writing over the input must not lose it while it is still being read. The pictures are compared
// with the copy in memory, and the folder listing shows that no temporary file stays behind.
TEST(AnimexpandRun, SameFileInAndOut)
{
    scratch_dir dir;
    const bytes input = input_file(true);
    write_file(dir.file("x.mng"), input);
    ASSERT_EQ(expand({dir.file("x.mng"), dir.file("x.mng")}).status, 0);
    expect_same_pictures(player_pictures(input), player_pictures(read_file(dir.file("x.mng"))));
    EXPECT_EQ(folder_names(dir.path()), (std::set<std::string>{"x.mng"}));
}

TEST(AnimexpandRun, BadInputGetsOneLineAndChangesNothing)
{
    const bytes good = input_file(false);
    // Stands in for a file the user already has at the output path; a failed run has to leave
    // these bytes as they are.
    const bytes keep = {'k', 'e', 'e', 'p', '\n'};
    struct bad_case {
        const char* name;
        bytes file;
    };
    bytes bad_crc = good;
    // Byte 40 lies in the MHDR's data, which runs from 16 to 43 after the 8-byte signature and the
    // chunk's length and type. Changing one bit there leaves the stored CRC wrong.
    bad_crc[40] ^= 1;
    // The cut of 30 bytes takes the 12-byte MEND and 18 bytes of the last image. The huge frame is
    // 65536 x 65536, or 2^32 pixels, against a limit of 2^26.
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
    const std::vector<std::vector<std::string>> forms = {{}, {"-b"}, {"-r"}, {"-p"}};
    for (const bad_case& c : cases)
        for (const auto& form : forms) {
            // The long delay is an error only for the forms that repeat pictures, -b and -r, so
            // the other two skip it.
            if (std::string(c.name).rfind("a delay", 0) == 0 && (form.empty() || form[0] == "-p"))
                continue;
            SCOPED_TRACE(std::string(c.name) + (form.empty() ? "" : " " + form[0]));
            scratch_dir dir;
            write_file(dir.file("in.mng"), c.file);
            const bool folder = !form.empty() && form[0] == "-p";
            // The folder form starts with nothing at the output path, so the check after the run
            // is that no folder has appeared. The other forms start with a file there that must
            // survive.
            if (!folder)
                write_file(dir.file("out"), keep);
            std::vector<std::string> args = form;
            args.insert(args.end(), {dir.file("in.mng"), dir.file("out")});
            const run_result r = expand(args);
            EXPECT_EQ(r.status, 1);
            // Counts newlines, so a message without a line end fails as well as one that runs over
            // several lines.
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
            EXPECT_EQ(r.out, "");
            if (folder) {
                EXPECT_EQ(folder_names(dir.path()), (std::set<std::string>{"in.mng"}));
            } else {
                EXPECT_EQ(read_file(dir.file("out")), keep);
                EXPECT_EQ(folder_names(dir.path()), (std::set<std::string>{"in.mng", "out"}));
            }
        }

    scratch_dir dir;
    write_file(dir.file("in.mng"), good);
    // In order: no arguments, no output, an unknown option, two forms at once, an MNG sent to
    // standard output, and an input that does not exist.
    const std::vector<std::vector<std::string>> refused = {
        {}, {dir.file("in.mng")}, {"-x", dir.file("in.mng"), dir.file("o")}, {"-p", "-r", dir.file("in.mng"), "o"},
        {dir.file("in.mng"), "-"}, {dir.file("missing.mng"), dir.file("o")},
    };
    for (const auto& args : refused) {
        const run_result r = expand(args);
        EXPECT_EQ(r.status, 1);
        // Any message will do here, unlike the single line asked for above.
        EXPECT_FALSE(r.err.empty());
    }
    // A folder that is there already is not replaced unless it is empty.
    fs::create_directory(dir.path() / "full");
    write_file(dir.file("full/mine"), keep);
    EXPECT_EQ(expand({"-p", dir.file("in.mng"), dir.file("full")}).status, 1);
    EXPECT_EQ(read_file(dir.file("full/mine")), keep);
    fs::create_directory(dir.path() / "empty");
    EXPECT_EQ(expand({"-p", dir.file("in.mng"), dir.file("empty")}).status, 0);
    // The 7 pictures and timing.txt. The listing of the parent folder that follows also shows that
    // no refused run left an `o` in it.
    EXPECT_EQ(folder_names(dir.path() / "empty").size(), 8u);
    EXPECT_EQ(folder_names(dir.path()), (std::set<std::string>{"in.mng", "full", "empty"}));
}

TEST(AnimexpandRun, InterruptedFolderLeavesNothing)
{
    // A noisy 640 x 480 picture shown 400 times: small to read, slow to write.
    // The signal goes once the temporary folder holds a picture, so the run is
    // under way and hundreds of pictures from its end, under a sanitizer too.
    test_frame noise{640, 480, 3, bytes(size_t(640) * 480 * 3), {}};
    // A fixed seed gives the same noise on every run. The top byte is taken because the low bits
    // of such a generator repeat after short periods.
    uint32_t state = 1;
    for (uint8_t& b : noise.pixels) {
        state = state * 1103515245u + 12345u;
        b = uint8_t(state >> 24);
    }
    bytes file = cat({objects::mhdr_file(640, 480), objects::defi(1, 0, 0, 0), png_group(noise)});
    // Each round shows object 1 again through a delta image without new pixel data, so the file
    // grows by only a few bytes per picture while the output grows by a whole PNG.
    for (int i = 0; i < 400; ++i)
        file = cat({file, objects::dhdr_same(1), objects::iend()});
    file = cat({file, objects::mend()});
    for (int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(sig);
        scratch_dir dir;
        write_file(dir.file("in.mng"), file);
        // Standard error goes beside the scratch folder, not into it, and is
        // shown when the run does not end by the signal: a sanitizer's report
        // (ThreadSanitizer's exits with a status of its own) is the reason.
        const std::string err_path = dir.path().string() + ".err";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // Held in non-const strings because posix_spawn takes an array of char*. They must outlive
        // the call, as argv points into them.
        std::string bin = ANIMEXPAND_BIN, flag = "-p", from = dir.file("in.mng"), to = dir.file("frames");
        char* argv[] = {bin.data(), flag.data(), from.data(), to.data(), nullptr};
        pid_t pid = 0;
        // The program is spawned directly because the test needs its pid while it is still
        // running. posix_spawn returns an error number, with 0 for success.
        ASSERT_EQ(posix_spawn(&pid, bin.c_str(), &actions, nullptr, argv, environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        // Wait until the temporary folder holds a picture, then interrupt.
        bool seen = false, exited = false;
        int wstatus = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (!seen && !exited && std::chrono::steady_clock::now() < deadline) {
            // Any folder with something in it counts, so the test does not depend on the name the
            // program gives its temporary folder.
            for (const auto& entry : fs::directory_iterator(dir.path()))
                if (entry.is_directory() && !fs::is_empty(entry.path()))
                    seen = true;
            if (!seen) {
                // With WNOHANG, waitpid returns 0 while the child runs and its pid once it has
                // ended. In that case the child is already reaped, and `exited` keeps the code
                // below from signalling or waiting for a pid that is no longer ours.
                exited = waitpid(pid, &wstatus, WNOHANG) == pid;
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        }
        // Also reached when the deadline passes without a picture, so the child does not outlive
        // the test.
        if (!exited) {
            kill(pid, sig);
            waitpid(pid, &wstatus, 0);
        }
        std::ifstream err_file(err_path);
        const std::string err{std::istreambuf_iterator<char>(err_file), std::istreambuf_iterator<char>()};
        fs::remove(err_path);
        EXPECT_TRUE(seen) << "no picture came before the run ended or the deadline";
        // The run has to end by the signal itself; catching it, cleaning up and exiting with a
        // status would fail here.
        ASSERT_TRUE(WIFSIGNALED(wstatus)) << "the run exited with " << WEXITSTATUS(wstatus) << ":\n" << err;
        EXPECT_EQ(WTERMSIG(wstatus), sig);
        EXPECT_EQ(err, "");
        // Neither the temporary folder nor `frames` may be left.
        EXPECT_EQ(folder_names(dir.path()), (std::set<std::string>{"in.mng"}));
    }
}

TEST(AnimexpandRun, HugeHeaderIsRefusedBeforeTheDataIsRead)
{
    if (sanitizer_shadow)
        GTEST_SKIP() << "the sanitizer's shadow memory does not fit under an address-space limit";
    // A frame size no picture may have, then 320 MiB of IDAT (a hole in a
    // sparse file: no disk, and zeros read fast). Read whole, the file alone
    // is more than the 200 MB the run is allowed; the refusal must come from
    // the headers.
    constexpr uint64_t body = uint64_t(320) << 20;
    const bytes ihdr_ahead = cat({signature(), chunk("MHDR", mhdr_data(16, 16)),
                                  chunk("IHDR", ihdr_data(100000, 100000, 2))});
    // Each position is the end of the refused header chunk: 8 bytes of signature and 40 of MHDR
    // make 48, and the 25 of IHDR make 73. Both sizes are 10^10 pixels, far above the 2^26 limit.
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
        // Only the chunk's length and type are written by hand; its data comes from growing the
        // file.
        const bytes head = cat({c.head, be32(uint32_t(body)), {'I', 'D', 'A', 'T'}});
        write_file(dir.file("in.mng"), head);
        // Growing the file fills it with zeros. The extra 4 bytes are the room for the chunk's
        // CRC.
        fs::resize_file(dir.file("in.mng"), head.size() + body + 4);
        const run_result r =
            run_with_address_limit({ANIMEXPAND_BIN, dir.file("in.mng"), dir.file("out.mng")}, uint64_t(200) << 20);
        EXPECT_EQ(r.status, 1);
        // The whole message is compared, so a run that failed for another reason, such as lack of
        // memory, would not pass.
        EXPECT_EQ(r.err, "Cannot play " + dir.file("in.mng") + ": " + c.reason + "\n");
        EXPECT_EQ(folder_names(dir.path()), (std::set<std::string>{"in.mng"}));
    }
}
