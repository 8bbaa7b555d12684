// -z on a run whose canvas scrolls for a few frames: the stored boxes stay in
// use across the scroll. The arcade-like recording pans right for a few
// frames in the middle; before and after the pan its regions come again
// every few frames and go as SHOWs (and MOVEs) of stored objects, and the pan
// goes as MOVEs of object 1.
#include <gtest/gtest.h>

#include <string>

#include "common/byte_order.h"
#include "tests/support/arcade_recording.h"
#include "tests/support/libmng_roundtrip.h"
#include "tests/support/mng_builder.h"
#include "tests/support/process.h"

using namespace mngtest;

namespace {

bytes run_z(const scratch_dir& dir, const bytes& input, const std::vector<std::string>& extra, std::string& out)
{
    const std::string in = dir.file("in.mng");
    out = dir.file("out.mng");
    write_file(in, input);
    std::vector<std::string> argv = {ANIMPRESS_BIN, "-z", "-0"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.insert(argv.end(), {in, out});
    const run_result r = run_program(argv);
    EXPECT_EQ(r.status, 0) << r.err;
    return read_file(out);
}

bool moves_object_1(const parsed_chunk& c)
{
    return c.type == "MOVE" && c.data.size() >= 4 && be_read16(c.data.data()) == 1 && be_read16(c.data.data() + 2) == 1;
}

}  // namespace

// On a palette canvas (-r) and, with a still band of 300 colours, on 24 bits;
// played by libmng and our player, every input frame is shown at the middle
// of its time span; the output is that of one thread on any number.
TEST(DictionaryScroll, StoredBoxesStayInUseAcrossAPan)
{
    struct row {
        const char* what;
        arcade_shape shape;
    } rows[] = {
        {"palette canvas", {400, 120, 120, 20, false, 50, 8, 4}},
        {"24-bit canvas", {400, 120, 120, 20, true, 50, 8, 4}},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.what);
        const bytes input = arcade_file(c.shape);
        scratch_dir dir;
        std::string out;
        const bytes output = run_z(dir, input, {"-j", "1"}, out);
        size_t scrolls = 0;
        size_t shows_after = 0;
        size_t images_after = 0;
        for (const parsed_chunk& chunk : parse_chunks(output)) {
            if (moves_object_1(chunk)) {
                ++scrolls;
                shows_after = images_after = 0;
            }
            shows_after += chunk.type == "SHOW";
            images_after += chunk.type == "DHDR" || chunk.type == "DEFI";
        }
        EXPECT_EQ(scrolls, c.shape.pan_frames) << "one MOVE of object 1 for each frame of the pan";
        // Past the pan the picture's regions are stored objects already (at
        // other places now): nearly every frame is SHOWs and MOVEs again.
        const size_t frames_after = c.shape.frames - c.shape.pan_from - c.shape.pan_frames;
        EXPECT_GE(shows_after, 2 * frames_after);
        EXPECT_LE(images_after, frames_after / 2);
        check_timelines(input, output);
        pngcheck_check(out);
        for (const char* threads : {"3", "8"}) {
            SCOPED_TRACE(threads);
            EXPECT_TRUE(run_z(dir, input, {"-j", threads}, out) == output) << "output differs from -j 1";
        }
    }
}

// The scroll search asked for on a canvas that never moves finds nothing to
// scroll, and the output is the one without it, byte for byte: the search
// takes nothing from the stored boxes.
TEST(DictionaryScroll, ScrollSearchOnAStillCanvasChangesNoByte)
{
    const bytes input = arcade_file(arcade_shape{400, 120, 80, 20, false});
    scratch_dir dir;
    std::string out;
    const bytes plain = run_z(dir, input, {}, out);
    EXPECT_TRUE(run_z(dir, input, {"-s", "16x16"}, out) == plain);
}
