// The run on several threads deflates frames ahead of writing them; its output
// file, progress lines, messages and exit status must be those of -j 1.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/far_changes.h"
#include "tests/support/growing_palette.h"
#include "tests/support/mng_builder.h"
#include "tests/support/process.h"
#include "tests/support/sprite_recording.h"

using namespace mngtest;
namespace fs = std::filesystem;

namespace {

// Frames of a moving, recolouring block over a gradient, with a still run in
// the middle (repeats for -z to merge) and a changing palette for palette frames.
std::vector<test_frame> moving_frames(uint32_t count, uint32_t pixel_size)
{
    std::vector<test_frame> frames;
    for (uint32_t k = 0; k < count; ++k) {
        const uint32_t t = k >= 8 && k < 12 ? 8 : k;  // frames 8 to 11 repeat frame 8
        test_frame f{40, 24, pixel_size, bytes(size_t(40) * 24 * pixel_size), {}};
        for (uint32_t y = 0; y < 24; ++y)
            for (uint32_t x = 0; x < 40; ++x)
                for (uint32_t c = 0; c < pixel_size; ++c) {
                    const bool block = x >= t && x < t + 6 && y >= t / 2 && y < t / 2 + 5;
                    f.pixels[(size_t(y) * 40 + x) * pixel_size + c] =
                        uint8_t(block ? 200 + t * 3 + c : pixel_size == 1 ? (x + y) % 16 : x * 5 + y * 3 + c * 40);
                }
        if (pixel_size == 1)
            for (uint32_t i = 0; i < 256; ++i)
                f.palette.insert(f.palette.end(), {uint8_t(i), uint8_t(i * 3 + (t % 3)), uint8_t(255 - i)});
        frames.push_back(f);
    }
    return frames;
}

// A view of a textured scene that pans, stops, pans back and stops again,
// with a small mark moving on it: frames compared ahead against the canvas
// window once it moved, and against the frame before while it stays.
std::vector<test_frame> panning_frames(uint32_t pixel_size)
{
    const int32_t views[][2] = {{0, 0}, {3, 0}, {6, 0}, {6, 0}, {6, 0}, {6, 2}, {6, 4}, {6, 4},
                                {3, 4}, {0, 4}, {0, 4}, {0, 1}, {0, 1}, {0, 1}, {2, 1}, {2, 1}};
    std::vector<test_frame> frames;
    uint32_t k = 0;
    for (const auto& view : views) {
        test_frame f{48, 32, pixel_size, bytes(size_t(48) * 32 * pixel_size), {}};
        for (uint32_t y = 0; y < 32; ++y)
            for (uint32_t x = 0; x < 48; ++x) {
                const uint32_t sx = x + uint32_t(view[0]);
                const uint32_t sy = y + uint32_t(view[1]);
                const uint32_t texture = (sx * 7919u ^ sy * 104729u) * 2654435761u >> 24;
                const bool mark = x >= 10 + k && x < 14 + k && y >= 12 && y < 15;
                for (uint32_t c = 0; c < pixel_size; ++c)
                    f.pixels[(size_t(y) * 48 + x) * pixel_size + c] =
                        uint8_t(mark ? 250 - c : pixel_size == 1 ? texture % 200 : texture + c * 85);
            }
        if (pixel_size == 1)
            for (uint32_t i = 0; i < 256; ++i)
                f.palette.insert(f.palette.end(), {uint8_t(i), uint8_t(255 - i), uint8_t(i * 7)});
        frames.push_back(f);
        ++k;
    }
    return frames;
}

// A first frame of more colours than a palette holds, so that -r keeps the
// canvas on 24-bit; the frames after it change a corner.
std::vector<test_frame> many_colour_frames()
{
    std::vector<test_frame> frames;
    for (uint32_t k = 0; k < 8; ++k) {
        test_frame f{40, 24, 3, bytes(size_t(40) * 24 * 3), {}};
        for (uint32_t y = 0; y < 24; ++y)
            for (uint32_t x = 0; x < 40; ++x) {
                uint8_t* p = &f.pixels[(size_t(y) * 40 + x) * 3];
                p[0] = uint8_t(x * 6);
                p[1] = uint8_t(y * 10);
                p[2] = uint8_t(x < 5 && y < 3 ? k * 29 : x * y);
            }
        frames.push_back(f);
    }
    return frames;
}

// The first `frames` frames of a corpus file, then MEND: a short run over
// real content.
bytes corpus_head(const std::string& name, uint32_t frames)
{
    const bytes file = read_file(std::string(CORPUS_DIR) + "/" + name);
    bytes head = signature();
    uint32_t seen = 0;
    for (const parsed_chunk& c : parse_chunks(file)) {
        if (c.type == "MEND")
            break;
        if (c.type == "IHDR" && seen++ == frames)
            break;
        const bytes framed = chunk(c.type, c.data);
        head.insert(head.end(), framed.begin(), framed.end());
    }
    const bytes mend = chunk("MEND", {});
    head.insert(head.end(), mend.begin(), mend.end());
    return head;
}

// `file` with the CRC of frame `frame`'s (counted from 0) first IDAT damaged.
bytes idat_damaged(const bytes& file, uint32_t frame)
{
    bytes damaged = signature();
    uint32_t seen = 0;
    bool done = false;
    for (const parsed_chunk& c : parse_chunks(file)) {
        seen += c.type == "IHDR";
        const bool bad = !done && c.type == "IDAT" && seen == frame + 1;
        done = done || bad;
        const bytes framed = bad ? chunk_bad_crc(c.type, c.data) : chunk(c.type, c.data);
        damaged.insert(damaged.end(), framed.begin(), framed.end());
    }
    return damaged;
}

struct outcome {
    run_result result;
    bytes output;
};

// Runs animpress with `options` and -j threads on `input`; the output file
// starts as "old" so that a failed run shows it left TO_FILE alone.
outcome run_with_threads(const scratch_dir& dir, const bytes& input, const std::vector<std::string>& options,
                         const std::string& threads)
{
    const std::string in = dir.file("in.mng");
    const std::string out = dir.file("out.mng");  // one name: the messages name it
    write_file(in, input);
    write_file(out, {'o', 'l', 'd'});
    std::vector<std::string> argv = {ANIMPRESS_BIN, "-j", threads};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(in);
    argv.push_back(out);
    outcome o;
    o.result = run_program(argv);
    o.output = read_file(out);
    return o;
}

struct case_row {
    std::string name;
    bytes input;
    std::vector<std::string> options;
    int status;  // what every run must end with
};

outcome expect_same_for_every_thread_count(const case_row& row,
                                           const std::vector<std::string>& thread_counts = {"2", "8"})
{
    SCOPED_TRACE(row.name);
    scratch_dir dir;
    const outcome one = run_with_threads(dir, row.input, row.options, "1");
    EXPECT_EQ(one.result.status, row.status) << one.result.err;
    if (row.status != 0) {
        EXPECT_EQ(one.output, bytes({'o', 'l', 'd'}));
    }
    for (const std::string& threads : thread_counts) {
        SCOPED_TRACE("-j " + threads);
        const outcome many = run_with_threads(dir, row.input, row.options, threads);
        EXPECT_EQ(many.result.status, one.result.status);
        EXPECT_EQ(many.result.out, one.result.out);
        EXPECT_EQ(many.result.err, one.result.err);
        EXPECT_TRUE(many.output == one.output) << "output files differ";
    }
    return one;
}

// A file whose frame `bad` (counted from 0) has a damaged CRC in its IDAT:
// the failure comes while later frames could already be in work.
bytes damaged_at(std::vector<test_frame> frames, size_t bad)
{
    bytes file = cat({signature(), chunk("MHDR", mhdr_data(frames[0].width, frames[0].height))});
    for (size_t k = 0; k < frames.size(); ++k) {
        bytes group = png_group(frames[k]);
        if (k == bad) {
            const std::vector<size_t> starts = chunk_starts(cat({signature(), group}));
            // The IDAT is the chunk before IEND; its CRC ends 12 bytes before IEND starts.
            const size_t iend = starts[starts.size() - 2] - 8;
            group[iend - 1] ^= 0x55;
        }
        file = cat({file, group});
    }
    return cat({file, chunk("MEND", {})});
}

// How frame `bad` of damaged_with is broken. Each is met at another step:
// reading the chunks (on the main thread, ahead of the frame's turn) or
// inflating the rows (on a worker).
// The IDAT's CRC is checked with the rows, on the worker: a wrong one must
// still be the failure met first when the chunks after it are wrong too.
enum class damage { stream, filter, short_rows, cut, crc, crc_then_cut, crc_then_second_idat };

// Frames with frame `bad` (counted from 0) damaged; the file is whole but
// for `cut`, which ends inside that frame's IDAT.
bytes damaged_with(const std::vector<test_frame>& frames, size_t bad, damage kind)
{
    bytes file = cat({signature(), chunk("MHDR", mhdr_data(frames[0].width, frames[0].height))});
    for (size_t k = 0; k < frames.size(); ++k) {
        const test_frame& f = frames[k];
        if (k != bad) {
            file = cat({file, png_group(f)});
            continue;
        }
        test_frame rows = f;
        if (kind == damage::short_rows) {
            rows.height -= 1;  // a stream that ends a row early
            rows.pixels.resize(size_t(rows.width) * rows.height * rows.pixel_size);
        }
        bytes idat = zlib_compress(raw_rows(rows, kind == damage::filter ? 1 : 0));
        if (kind == damage::stream)
            idat.resize(idat.size() / 2);
        file = cat({file, chunk("IHDR", ihdr_data(f.width, f.height, f.pixel_size == 3 ? 2 : 3))});
        if (f.pixel_size == 1)
            file = cat({file, chunk("PLTE", f.palette)});
        const bool bad_crc =
            kind == damage::crc || kind == damage::crc_then_cut || kind == damage::crc_then_second_idat;
        const bytes idat_chunk = bad_crc ? chunk_bad_crc("IDAT", idat) : chunk("IDAT", idat);
        if (kind == damage::cut)
            return cat({file, bytes(idat_chunk.begin(), idat_chunk.begin() + std::ptrdiff_t(idat_chunk.size() / 2))});
        if (kind == damage::crc_then_cut)
            return cat({file, idat_chunk});
        file = cat({file, idat_chunk, kind == damage::crc_then_second_idat ? idat_chunk : chunk("IEND", {})});
    }
    return cat({file, chunk("MEND", {})});
}

}  // namespace

// A frame in the middle that fails while the frames after it are already read,
// inflated or searched: its one line comes at its turn, after the progress
// lines of the frames before it and nothing after, and TO_FILE stays as it was.
TEST(ThreadCount, DamagedFrameInTheMiddleFailsAtItsTurn)
{
    const std::vector<test_frame> rgb = moving_frames(24, 3);
    const std::vector<test_frame> palette = moving_frames(24, 1);
    struct damage_row {
        const char* name;
        const std::vector<test_frame>* frames;
        damage kind;
        std::vector<std::string> options;
        const char* line;  // the first line on standard error
    };
    const damage_row rows[] = {
        {"damaged stream", &rgb, damage::stream, {}, "Corrupt compressed data"},
        {"filtered rows, -r", &rgb, damage::filter, {"-r"}, "Only the line filter 0 (no filter) is supported"},
        {"stream a row short, -e", &palette, damage::short_rows, {"-e"}, "Corrupt compressed data"},
        {"file cut in a frame", &rgb, damage::cut, {}, "IO error"},
        {"IDAT CRC", &rgb, damage::crc, {"-r"}, "Invalid CRC"},
        {"IDAT CRC, then the file ends", &palette, damage::crc_then_cut, {}, "Invalid CRC"},
        {"IDAT CRC, then a second IDAT", &rgb, damage::crc_then_second_idat, {}, "Invalid CRC"},
        {"IDAT CRC, then the file ends, -s 4x4", &rgb, damage::crc_then_cut, {"-s", "4x4"}, "Invalid CRC"},
        {"damaged stream, -s 4x4 -v", &rgb, damage::stream, {"-s", "4x4", "-v"}, "Corrupt compressed data"},
        {"filtered rows, palette -s 4x4", &palette, damage::filter, {"-s", "4x4"},
         "Only the line filter 0 (no filter) is supported"},
        {"file cut in a frame, -s 4x4", &rgb, damage::cut, {"-s", "4x4"}, "IO error"},
        {"damaged stream, -z", &rgb, damage::stream, {"-z", "-0"}, "Corrupt compressed data"},
        {"damaged stream, -a -r", &rgb, damage::stream, {"-a", "-r"}, "Corrupt compressed data"},
        {"file cut in a frame, -a", &palette, damage::cut, {"-a"}, "IO error"},
    };
    for (const damage_row& row : rows) {
        const outcome one = expect_same_for_every_thread_count(
            {row.name, damaged_with(*row.frames, 13, row.kind), row.options, 1}, {"2", "4", "8"});
        EXPECT_EQ(one.result.err.substr(0, one.result.err.find('\n')), row.line) << row.name;
        // The progress line of frame 13 and the ones after it never come.
        EXPECT_NE(one.result.out.find("frame 13"), std::string::npos) << row.name;
        EXPECT_EQ(one.result.out.find("frame 14"), std::string::npos) << row.name;
    }
}

TEST(ThreadCount, FixturesGiveTheSameRunForEveryThreadCount)
{
    const std::vector<test_frame> rgb = moving_frames(20, 3);
    const std::vector<test_frame> palette = moving_frames(20, 1);
    // A FRAM with a delay of its own halfway, among repeats: -z stops merging there.
    bytes timed = cat({signature(), chunk("MHDR", mhdr_data(40, 24))});
    for (size_t k = 0; k < rgb.size(); ++k) {
        if (k == 10)
            timed = cat({timed, chunk("FRAM", {0, 0, 1, 0, 0, 0, 0, 0, 0, 5})});
        timed = cat({timed, png_group(rgb[k])});
    }
    timed = cat({timed, chunk("MEND", {})});
    const case_row rows[] = {
        {"rgb", mng_file(rgb, true), {}, 0},
        {"rgb without FRAM, -9", mng_file(rgb, false), {"-9"}, 0},
        {"rgb -r", mng_file(rgb, true), {"-r"}, 0},
        {"palette -e", mng_file(palette, true), {"-e"}, 0},
        {"palette", mng_file(palette, false), {}, 0},
        {"rgb -s 4x4", mng_file(rgb, true), {"-s", "4x4"}, 0},
        // The search's lines come in frame order although the pairs are searched at once.
        {"palette -s 4x4 -v", mng_file(palette, true), {"-s", "4x4", "-v"}, 0},
        {"panning with stops, -s 4x4 -v", mng_file(panning_frames(3), false), {"-s", "4x4", "-v"}, 0},
        {"panning palette frames with stops, -s 4x4 -e", mng_file(panning_frames(1), false), {"-s", "4x4", "-e"},
         0},
        {"panning with stops, -s 4x4 -r", mng_file(panning_frames(3), false), {"-s", "4x4", "-r"}, 0},
        {"a 24-bit canvas under -r", mng_file(many_colour_frames(), false), {"-r"}, 0},
        {"rgb -z", mng_file(rgb, true), {"-z", "-0"}, 0},
        {"palette -z", mng_file(palette, false), {"-z", "-1"}, 0},
        {"a FRAM that ends -z's merging", timed, {"-z", "-0"}, 0},
        {"frames of several layers, -z",
         mng_file(far_change_frames({{1, 1}, {2, 2}, {2, 2}, {2, 2}, {3, 4}, {2, 1}, {3, 4}, {2, 2}, {1, 3}, {2, 1}}),
                  false),
         {"-z", "-0"}, 0},
        // Each frame a palette object over the picture, chosen on sizes
        // made at once on several threads.
        {"sprites over a background, -z", sprite_file({400, 300, 24}), {"-z", "-0"}, 0},
        // Stored objects kept across palette changes: entries added, and
        // one that only still pixels use recoloured.
        {"a palette that grows, -z", growing_palette_file({200, 150, 60, 6, 10, 8}), {"-z", "-0"}, 0},
        // -r's palette changing on most frames under the stored objects.
        {"24-bit things that come and go, -z", growing_palette_file({200, 150, 80, 12, 10, 0, 60, 25, true}),
         {"-z", "-0"}, 0},
        // Under -a a filtered frame is no damage: libspng decodes it, ahead on a worker.
        {"a filtered frame, -a", damaged_with(rgb, 13, damage::filter), {"-a"}, 0},
        {"a filtered palette frame, -a -e", damaged_with(palette, 13, damage::filter), {"-a", "-e"}, 0},
        {"damaged frame 14", damaged_at(rgb, 14), {}, 1},
        {"damaged frame 14, -z", damaged_at(rgb, 14), {"-z", "-0"}, 1},
        {"damaged key frame", damaged_at(rgb, 0), {}, 1},
        {"damaged last frame, -r", damaged_at(rgb, 19), {"-r"}, 1},
    };
    for (const case_row& row : rows)
        expect_same_for_every_thread_count(row);
}

// -z plans frames ahead while an earlier frame's close call is settled on a
// worker, and plans them again where the settled choice leaves other
// models: the recording's first 200 frames hold close calls of both kinds
// (the quick sizes ranking the forms as the engine does, and not), at the
// engine's default effort, which the calls depend on. A damaged frame
// among the frames held must fail in its turn, after every frame before it.
TEST(ThreadCount, FramesPlannedAheadOfCloseCallsGiveTheSameRun)
{
    if (!fs::exists(std::string(CORPUS_DIR) + "/rec_pongd.mng"))
        GTEST_SKIP() << "corpus not present";
    const bytes head = corpus_head("rec_pongd.mng", 200);
    const case_row rows[] = {
        {"rec_pongd -z", head, {"-z"}, 0},
        {"rec_pongd -z -r", head, {"-z", "-r"}, 0},
        {"rec_pongd -z, frame 190 damaged", idat_damaged(head, 190), {"-z"}, 1},
        {"rec_pongd -z, frame 120 damaged", idat_damaged(head, 120), {"-z"}, 1},
    };
    for (const case_row& row : rows)
        expect_same_for_every_thread_count(row, {"3", "8", "15"});
}

TEST(ThreadCount, CorpusHeadsGiveTheSameRunForEveryThreadCount)
{
    if (!fs::exists(std::string(CORPUS_DIR) + "/mandelbrot_rgb.mng"))
        GTEST_SKIP() << "corpus not present";
    const case_row rows[] = {
        {"mandelbrot_rgb", corpus_head("mandelbrot_rgb.mng", 24), {}, 0},
        {"testsrc2_rgb_640 -1", corpus_head("testsrc2_rgb_640.mng", 12), {"-1"}, 0},
        {"life_rgb -r", corpus_head("life_rgb.mng", 40), {"-r"}, 0},
        {"pan_mixed_rgb -s 8x8", corpus_head("pan_mixed_rgb.mng", 30), {"-s", "8x8"}, 0},
        {"pan_v_pal_perframe", corpus_head("pan_v_pal_perframe.mng", 20), {}, 0},
        {"palette_cycle -e", corpus_head("palette_cycle.mng", 30), {"-e"}, 0},
        {"rec_pongd -z", corpus_head("rec_pongd.mng", 60), {"-z", "-0"}, 0},
        {"life_rgb -z", corpus_head("life_rgb.mng", 12), {"-z"}, 0},
        // The tolerant reader: a recorder's own file, with and without -z.
        {"rec_pongd.raw -a", corpus_head("rec_pongd.raw.mng", 40), {"-a"}, 0},
        {"rec_breakout.raw -a -z", corpus_head("rec_breakout.raw.mng", 30), {"-a", "-z", "-0"}, 0},
        {"rec_pong.raw without -a", corpus_head("rec_pong.raw.mng", 10), {}, 1},
    };
    for (const case_row& row : rows)
        expect_same_for_every_thread_count(row);
}
