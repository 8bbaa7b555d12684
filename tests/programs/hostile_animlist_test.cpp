// animlist against damaged files: it checks nothing but the framing, so a bad
// CRC is listed, while any file whose chunks do not add up to its size lists
// the chunks before the damage and ends with the one error line.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/mng_builder.h"
#include "tests/support/process.h"

using namespace mngtest;

namespace {

bytes small_file()
{
    test_frame f{2, 2, 3, bytes(12, 0x33), {}};
    return mng_file({f, f});
}

run_result list(const bytes& file, scratch_dir& dir)
{
    write_file(dir.file("in.mng"), file);
    return run_program({ANIMLIST_BIN, dir.file("in.mng")});
}

size_t line_count(const std::string& text)
{
    return size_t(std::count(text.begin(), text.end(), '\n'));
}

}  // namespace

TEST(HostileAnimlist, EveryTruncationListsTheWholeChunksThenFails)
{
    scratch_dir dir;
    const bytes file = small_file();
    const std::vector<size_t> starts = chunk_starts(file);
    const run_result whole = list(file, dir);
    ASSERT_EQ(whole.status, 0);
    ASSERT_EQ(line_count(whole.out), starts.size() - 1);
    const std::string error = "Error reading " + dir.file("in.mng") + "\n";

    for (size_t cut = 0; cut < file.size(); ++cut) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        const run_result r = list(bytes(file.begin(), file.begin() + long(cut)), dir);
        const auto boundary = std::find(starts.begin(), starts.end(), cut);
        if (boundary != starts.end()) {
            // The lister needs no MEND: a file cut between chunks (or after
            // the signature) is a shorter file of whole chunks.
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(line_count(r.out), size_t(boundary - starts.begin()));
            continue;
        }
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, error);
        // Chunks whose data fits are listed, even the one cut in its CRC.
        size_t listed = 0;
        for (size_t i = 0; i + 1 < starts.size(); ++i)
            if (starts[i + 1] - 4 <= cut)
                ++listed;
        EXPECT_EQ(line_count(r.out), listed);
        EXPECT_EQ(whole.out.rfind(r.out, 0), 0u) << "lines differ from the whole file's";
    }
}

TEST(HostileAnimlist, FlippedCrcBitsAreListedLikeAnyChunk)
{
    scratch_dir dir;
    const bytes file = small_file();
    const std::string expected = list(file, dir).out;
    const std::vector<size_t> starts = chunk_starts(file);
    for (size_t i = 0; i + 1 < starts.size(); ++i)
        for (int bit = 0; bit < 32; bit += 7) {
            bytes damaged = file;
            damaged[starts[i + 1] - 4 + size_t(bit / 8)] ^= uint8_t(1 << (bit % 8));
            const run_result r = list(damaged, dir);
            EXPECT_EQ(r.status, 0) << "chunk " << i << " bit " << bit;
            EXPECT_EQ(r.out, expected);
        }
}

TEST(HostileAnimlist, LengthOfAllOnesFailsWithoutTakingMemory)
{
    scratch_dir dir;
    const bytes file = small_file();
    const std::vector<size_t> starts = chunk_starts(file);
    for (size_t i = 0; i + 1 < starts.size(); ++i) {
        bytes damaged = file;
        for (size_t k = 0; k < 4; ++k)
            damaged[starts[i] + k] = 0xFF;
        damaged.insert(damaged.end(), 1'000'000, 0);
        const run_result r = list(damaged, dir);
        EXPECT_EQ(r.status, 1) << "chunk " << i;
        EXPECT_EQ(r.err, "Error reading " + dir.file("in.mng") + "\n");
        EXPECT_EQ(line_count(r.out), i);
    }
    // A spawned child's peak includes this process's pages until it execs:
    // only the excess is the lister's own.
    rusage children{}, self{};
    getrusage(RUSAGE_CHILDREN, &children);
    getrusage(RUSAGE_SELF, &self);
    EXPECT_LT(children.ru_maxrss - self.ru_maxrss, 256 * 1024);
}

TEST(HostileAnimlist, FieldsOfShortChunksAreNotReadPastTheirEnd)
{
    // Every chunk type the lister decodes, at every length from 0 to one
    // short of its full layout: each is listed, none is read past its data
    // (the sanitizer build catches an overrun).
    scratch_dir dir;
    for (const char* type : {"MHDR", "DEFI", "IHDR", "FRAM", "MOVE", "DHDR", "PPLT"})
        for (size_t length = 0; length < 40; ++length) {
            bytes data(length, 0xFF);
            const run_result r = list(cat({signature(), chunk(type, data)}), dir);
            EXPECT_EQ(r.status, 0) << type << " of " << length;
            EXPECT_EQ(line_count(r.out), 1u) << type << " of " << length << ": " << r.out;
        }
}
