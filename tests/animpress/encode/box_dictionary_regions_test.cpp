// -z on frames that change in several far-apart places at once: each changed
// region is a layer of one picture, and a region seen in an earlier frame is
// stored as an object of its own when it comes again, then shown from there
// (a SHOW where it stands, a MOVE and a SHOW elsewhere) instead of a block of
// its pixels.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "tests/support/arcade_recording.h"
#include "tests/support/libmng_decode.h"
#include "tests/support/libmng_fixtures.h"
#include "tests/support/libmng_roundtrip.h"
#include "tests/support/process.h"
#include "tests/support/test_player.h"

using namespace mngtest;
using namespace mngtest::fixture;

namespace {

// One letter per pixel: a for grey 0, b for 10, c for 20, d for 30.
std::string letters(const std::vector<uint8_t>& rgb)
{
    std::string s;
    for (size_t p = 0; p < rgb.size(); p += 3)
        s += char('a' + rgb[p] / 10);
    return s;
}

std::string libmng_pictures(const bytes& f, libmng_mode mode)
{
    const libmng_result r = libmng_play(f, mode);
    if (!r.ok)
        return "error: " + r.error;
    std::ostringstream shown;
    for (size_t i = 0; i < r.frames.size(); ++i)
        shown << (i ? " " : "") << letters(r.frames[i].rgb);
    return shown.str();
}

std::string player_pictures(const bytes& f)
{
    const play_result r = play_mng(f);
    if (!r.ok)
        return "error: " + r.error;
    std::ostringstream shown;
    for (size_t i = 0; i < r.frames.size(); ++i)
        shown << (i ? " " : "") << letters(r.frames[i].rgb);
    return shown.str();
}

// A visible object `id` at (x, y): w x h 8-bit indices, an empty PLTE (the
// top-level one).
bytes object_at(uint16_t id, int32_t x, int32_t y, uint32_t w, uint32_t h, const bytes& indices)
{
    test_frame f{w, h, 1, indices, {}};
    return cat({chunk("DEFI", cat({be16(id), {0, 1}, be32(uint32_t(x)), be32(uint32_t(y))})),
                chunk("IHDR", ihdr_data(w, h, 3)), chunk("PLTE", {}), chunk("IDAT", zlib_compress(raw_rows(f))),
                iend()});
}

std::map<std::string, size_t> chunk_counts(const bytes& file)
{
    std::map<std::string, size_t> n;
    for (const auto& c : parse_chunks(file))
        ++n[c.type];
    return n;
}

bytes run_z(const scratch_dir& dir, const bytes& input, const std::string& threads, std::string& out)
{
    const std::string in = dir.file("in.mng");
    out = dir.file("out" + threads + ".mng");
    write_file(in, input);
    const run_result r = run_program({ANIMPRESS_BIN, "-z", "-0", "-j", threads, in, out});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    return read_file(out);
}

}  // namespace

// The form -z writes for a frame of several regions, on a 4 x 3 frame of
// 8-bit indices: the key frame (all a); then one picture of three layers in
// a delay-0 subframe and the frame's own: the scratch object 2 at (1, 1), a
// new object 3 at (0, 0) and, in the last subframe, a new object 4 at (3, 2),
// every one drawn over the picture; a delta on object 1 redraws all of it;
// then SHOW 3 where it stands and, in the last subframe, MOVE 4 to (2, 0) and
// SHOW 4; a SHOW of 4 again repeats the picture. libmng (both ways of playing)
// and our player show only the whole pictures.
TEST(StoredRegions, LibmngShowsNewObjectsAndShowsInLayersAsOnePicture)
{
    const bytes plte = {0, 0, 0, 10, 10, 10, 20, 20, 20, 30, 30, 30};
    const bytes fram0 = chunk("FRAM", {0, 0, 1, 0, 0, 0, 0, 0, 0, 0});
    bytes f = cat({head(4, 3), chunk("PLTE", plte), defi_short(), chunk("IHDR", ihdr_data(4, 3, 3)),
                   chunk("PLTE", {}),
                   chunk("IDAT", zlib_compress(raw_rows(test_frame{4, 3, 1, bytes(12, 0), {}}))), iend()});
    f = cat({f, fram0, object_at(2, 1, 1, 1, 1, {3}), object_at(3, 0, 0, 1, 1, {1}), chunk("FRAM", {}),
             object_at(4, 3, 2, 1, 1, {2})});
    f = cat({f, dhdr_no_change(), iend()});
    f = cat({f, fram0, chunk("SHOW", be16(3)), chunk("FRAM", {}),
             chunk("MOVE", cat({be16(4), be16(4), {0}, be32(2), be32(0)})), chunk("SHOW", be16(4))});
    f = cat({f, chunk("SHOW", be16(4)), mend()});
    const std::string want = "aaaaaaaaaaaa baaaadaaaaac aaaaaaaaaaaa bacaaaaaaaaa bacaaaaaaaaa";
    EXPECT_EQ(libmng_pictures(f, libmng_mode::read_display), want);
    EXPECT_EQ(libmng_pictures(f, libmng_mode::read_then_display), want);
    EXPECT_EQ(player_pictures(f), want);
}

// The arcade-like recording, on a palette canvas (-r) and, with a still band
// of 300 colours, on 24 bits: its three regions a frame (the two flickering
// objects and the ball's step) come again every few frames, so after their
// first few frames nearly every frame is SHOWs (and MOVEs), and far fewer
// deltas or objects than frames remain. Played by libmng and our player, every
// input frame is shown at the middle of its time span.
TEST(StoredRegions, RegionsSeenBeforeAreStoredAndShownAgain)
{
    struct row {
        const char* what;
        arcade_shape shape;
        size_t most_images;  // DHDRs and DEFIs together at most
    } rows[] = {
        {"palette canvas", {400, 120, 120, 20, false}, 60},
        {"24-bit canvas", {400, 120, 120, 20, true}, 60},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.what);
        const bytes input = arcade_file(c.shape);
        scratch_dir dir;
        std::string out;
        const bytes output = run_z(dir, input, "1", out);
        auto n = chunk_counts(output);
        EXPECT_GE(n["SHOW"], 2 * c.shape.frames);
        EXPECT_GE(n["MOVE"], c.shape.frames / 2) << "the ball's step is shown at every place it goes";
        EXPECT_LE(n["DHDR"] + n["DEFI"], c.most_images);
        check_timelines(input, output);
        pngcheck_check(out);
    }
}

// The choice of what to store rests on what was seen in the frames before,
// in frame order: the output is that of one thread on any number.
TEST(StoredRegions, SameOutputOnEveryThreadCount)
{
    for (const bool many : {false, true}) {
        SCOPED_TRACE(many ? "24-bit" : "palette");
        const bytes input = arcade_file(arcade_shape{400, 120, 80, 20, many});
        scratch_dir dir;
        std::string out;
        const bytes one = run_z(dir, input, "1", out);
        for (const char* threads : {"3", "8"}) {
            SCOPED_TRACE(threads);
            EXPECT_TRUE(run_z(dir, input, threads, out) == one) << "output differs from -j 1";
        }
    }
}
