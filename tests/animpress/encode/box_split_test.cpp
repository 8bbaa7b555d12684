// -z codes far-apart changes of one frame as layers of their own (delta blocks,
// stored objects shown again), shown as one picture: the layers before the
// last in a subframe of delay 0 (never shown), the last with the frame's delay. The chunks are as planned, libmng
// and the player show every input frame at the middle of its time span, and
// pngcheck accepts the file (check_round_trip).
#include <gtest/gtest.h>

#include <string>

#include "tests/support/far_changes.h"
#include "tests/support/libmng_roundtrip.h"
#include "tests/support/mng_builder.h"
#include "tests/support/process.h"

using namespace mngtest;

namespace {

struct blocks_case {
    const char* what;
    std::vector<std::pair<uint32_t, uint32_t>> seeds;  // patch seeds per frame
    std::string chunks;
    // Where the patches come back often enough, -z writes the whole file as
    // stored looks instead (stored_looks_test): those chunks. The tolerant
    // reader (-a), which that form does not read again, still shows the
    // dictionary's plan.
    std::string looks = {};
};

}  // namespace

TEST(MultiBlock, FarChangesGoAsLayersOfOneFrame)
{
    const std::string two = "FRAM0 DHDR IDAT IEND FRAM DHDR IDAT IEND";
    const std::vector<blocks_case> cases = {
        {"two patches change in every frame", {{1, 1}, {2, 2}, {3, 3}}, two + " " + two + " MEND"},
        {"one patch alone is one block", {{1, 1}, {2, 2}, {2, 3}, {4, 4}},
         two + " DHDR IDAT IEND " + two + " MEND"},
        // The merged delay goes on the last block's FRAM; the next frame's
        // delay-0 FRAM or an empty one ends it.
        {"repeats merged into a frame of blocks", {{1, 1}, {2, 2}, {2, 2}, {2, 2}, {3, 3}, {3, 3}, {3, 3}, {3, 4}, {5, 5}},
         "FRAM0 DHDR IDAT IEND FRAM3 DHDR IDAT IEND FRAM0 DHDR IDAT IEND FRAM3 DHDR IDAT IEND FRAM DHDR IDAT IEND " +
             two + " MEND"},
        // Patches seen alone before are stored objects (DEFI); a frame whose
        // parts are such patches shows them (two SHOWs), and one part seen
        // once goes as an object of its own, drawn over the picture as well.
        {"stored patches as parts of one frame",
         {{1, 1}, {2, 1}, {1, 1}, {2, 1}, {2, 2}, {2, 1}, {2, 2}, {1, 1}, {2, 2}, {1, 3}, {2, 1}},
         "PLTE DEFI IHDR PLTE IDAT IEND DHDR IEND SHOW DEFI IHDR PLTE IDAT IEND DHDR IDAT IEND SHOW DHDR IDAT IEND "
         "FRAM0 SHOW FRAM SHOW DHDR IDAT IEND FRAM0 DEFI IHDR PLTE IDAT IEND FRAM SHOW MEND",
         "BACK FRAM DEFI IHDR PLTE tRNS IDAT IEND FRAM SHOW FRAM SHOW FRAM DEFI IHDR PLTE tRNS IDAT IEND SHOW FRAM SHOW "
         "FRAM SHOW FRAM SHOW FRAM SHOW FRAM DEFI IHDR PLTE tRNS IDAT IEND FRAM SHOW MEND"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        scratch_dir dir;
        const std::string in = dir.file("in.mng"), out = dir.file("out.mng");
        write_file(in, mng_file(far_change_frames(c.seeds), false));
        const run_result r = run_program({ANIMPRESS_BIN, "-z", "-0", in, out});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(chunk_line(read_file(out), true), c.looks.empty() ? c.chunks : c.looks);
        check_round_trip(in, {"-z", "-0"});
        if (!c.looks.empty()) {
            const run_result a = run_program({ANIMPRESS_BIN, "-z", "-0", "-a", in, out});
            ASSERT_EQ(a.status, 0) << a.err;
            EXPECT_EQ(chunk_line(read_file(out), true), c.chunks);
            check_round_trip(in, {"-z", "-0", "-a"});
        }
    }
}

// Without -z a frame stays one box, whatever lies between its changes.
TEST(MultiBlock, WithoutZOneBoxPerFrame)
{
    scratch_dir dir;
    const std::string in = dir.file("in.mng"), out = dir.file("out.mng");
    write_file(in, mng_file(far_change_frames({{1, 1}, {2, 2}, {3, 3}}), false));
    const run_result r = run_program({ANIMPRESS_BIN, in, out});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(chunk_line(read_file(out), true), "DHDR IDAT IEND DHDR IDAT IEND MEND");
}
