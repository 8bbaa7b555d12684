// -z on a document that scrolls inside still bars: the bars are stored once
// as objects of their own and shown again after each scroll's MOVE of object
// 1 and its delta, rather than coded again on object 1 at their new place.
#include <gtest/gtest.h>

#include <string>

#include "common/byte_order.h"
#include "tests/support/document_recording.h"
#include "tests/support/libmng_roundtrip.h"
#include "tests/support/mng_builder.h"
#include "tests/support/process.h"

using namespace mngtest;

namespace {

bytes run_z(const scratch_dir& dir, const bytes& input, const char* threads, std::string& out)
{
    const std::string in = dir.file("in.mng");
    out = dir.file("out.mng");
    write_file(in, input);
    const run_result r = run_program({ANIMPRESS_BIN, "-z", "-0", "-j", threads, in, out});
    EXPECT_EQ(r.status, 0) << r.err;
    return read_file(out);
}

uint16_t id_of(const parsed_chunk& c)
{
    return c.data.size() >= 2 ? be_read16(c.data.data()) : 0;
}

}  // namespace

// Both bars go as stored objects (two DEFIs beside object 1's), and every
// scroll after the first shows them both again after its delta on object 1;
// played by libmng and our player, every input frame is shown at the middle
// of its time span; the output is that of one thread on any number.
TEST(ScrollBars, StillBarsAreShownAgainAfterEachScroll)
{
    const document_shape shape{640, 480, 60, 1, 6};
    const bytes input = document_file(shape);
    scratch_dir dir;
    std::string out;
    const bytes output = run_z(dir, input, "1", out);
    size_t scrolls = 0;
    size_t bars_defined = 0;
    size_t scrolls_with_bars = 0;
    size_t shows = 0;
    auto scroll_ends = [&] {
        if (scrolls > 1 && shows >= 2)
            ++scrolls_with_bars;
        shows = 0;
    };
    for (const parsed_chunk& c : parse_chunks(output)) {
        if (c.type == "MOVE" && id_of(c) == 1) {
            scroll_ends();
            ++scrolls;
        }
        bars_defined += c.type == "DEFI" && id_of(c) >= 3;
        shows += c.type == "SHOW" && id_of(c) >= 3;
    }
    scroll_ends();
    ASSERT_GE(scrolls, 4u) << "the text scrolls as MOVEs of object 1";
    EXPECT_EQ(bars_defined, 2u) << "the title bar and the status bar, each once";
    EXPECT_EQ(scrolls_with_bars, scrolls - 1);
    check_timelines(input, output);
    pngcheck_check(out);
    for (const char* threads : {"3", "8"}) {
        SCOPED_TRACE(threads);
        EXPECT_TRUE(run_z(dir, input, threads, out) == output) << "output differs from -j 1";
    }
}
