// The lister as a whole: walking files by their size, the command line, and
// every way a walk fails, with the lines printed before the failure.
#include <gtest/gtest.h>

#include <filesystem>

#include <cstdlib>
#include <new>
#include <string>

#include "animlist/file_walk.h"
#include "tests/support/mng_builder.h"
#include "tests/support/process.h"

using namespace mngtest;

// The largest array the walk asks for, to show that a corrupt length never
// turns into a giant allocation. Every array form is replaced together, so
// allocation and release always meet (AddressSanitizer checks that they do).
static std::size_t largest_array = 0;

// Both array forms of new go through here, so the peak is kept in one place. Plain new and direct
// malloc calls are not counted, which leaves out the storage of std::string and std::vector.
static void* array_alloc(std::size_t size)
{
    if (size > largest_array)
        largest_array = size;
    // malloc(0) may return null, which the callers would take for a failed allocation, so an empty
    // request asks for one byte.
    return std::malloc(size ? size : 1);
}

void* operator new[](std::size_t size)
{
    if (void* p = array_alloc(size))
        return p;
    // This form must not return null; the nothrow form below passes the null on to its caller
    // instead.
    throw std::bad_alloc();
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return array_alloc(size); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

// Framing mode 1, an empty name ended by its zero byte, change bytes 2 0 0 0, then the four-byte
// delay 1. The 2 is the change byte, not the delay, hence "delay:2 ... delay:1" in the listing.
const bytes fram_delay2 = {1, 0, 2, 0, 0, 0, 0, 0, 0, 1};

// A short file of the kind animpress writes: key frame, a moved delta frame
// with a partial palette, an unchanged frame.
bytes sample_file()
{
    // Any change to a chunk here needs the same change in sample_listing, which holds one line per
    // chunk in this order. The PPLT, for example, is 1 type byte, a run 0 to 1 (2 + 6 bytes) and a
    // run 9 to 9 (2 + 3 bytes), 14 in all.
    return cat({
        signature(),
        chunk("MHDR", mhdr_data(320, 200, 50, 0x267)),
        chunk("FRAM", fram_delay2),
        chunk("DEFI", cat({be16(1), {0, 1}, be32(uint32_t(-3)), be32(uint32_t(-5))})),
        chunk("IHDR", ihdr_data(336, 205, 3)),
        chunk("PLTE", bytes(768, 0x40)),
        chunk("IDAT", bytes(12345, 0x78)),
        chunk("IEND", {}),
        chunk("FRAM", fram_delay2),
        chunk("MOVE", cat({be16(1), be16(1), {1}, be32(uint32_t(-2)), be32(0)})),
        chunk("DHDR", cat({be16(1), {1, 1}, be32(16), be32(8), be32(10), be32(20)})),
        chunk("PPLT", cat({{0, 0, 1}, bytes(6, 0xEE), {9, 9}, {1, 2, 3}})),
        chunk("IDAT", bytes(345, 0x01)),
        chunk("IEND", {}),
        chunk("FRAM", fram_delay2),
        chunk("DHDR", {0, 1, 1, 7}),
        chunk("IEND", {}),
        chunk("MEND", {}),
    });
}

// The signature gets no line. The DEFI has 12 data bytes, so its line ends after x and y, without
// the clipping fields.
const std::string sample_listing =
    "MHDR    28 width:320 height:200 tick:50 simplicity:00000267h\n"
    "FRAM    10 mode:1 len:0 delay:2 timeout:0 clip:0 syncid:0 delay:1\n"
    "DEFI    12 id:1 visible:yes concrete:concrete x:-3 y:-5\n"
    "IHDR    13 width:336 height:205 depth:8 color_type:3 compression:0 filter:0 interlace:0\n"
    "PLTE   768\n"
    "IDAT 12345\n"
    "IEND     0\n"
    "FRAM    10 mode:1 len:0 delay:2 timeout:0 clip:0 syncid:0 delay:1\n"
    "MOVE    13 id_from:1 id_to:1 type:add x:-2 y:0\n"
    "DHDR    20 id:1 img:png delta:block_addition width:16 height:8 x:10 y:20\n"
    "PPLT    14 type:replacement_rgb 0:1 9:9\n"
    "IDAT   345\n"
    "IEND     0\n"
    "FRAM    10 mode:1 len:0 delay:2 timeout:0 clip:0 syncid:0 delay:1\n"
    "DHDR     4 id:1 img:png delta:no_change\n"
    "IEND     0\n"
    "MEND     0\n";

run_result animlist(const std::vector<std::string>& args)
{
    // The program's path has to come first as argv[0]; args holds what a user would type after it.
    std::vector<std::string> argv{ANIMLIST_BIN};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_program(argv);
}

}  // namespace

TEST(AnimlistWalk, ListsSampleFileExactly)
{
    scratch_dir dir;
    const std::string path = dir.file("sample.mng");
    write_file(path, sample_file());

    // The walk is run twice: as a function inside the test, then as the built program, which must
    // also leave stderr empty.
    testing::internal::CaptureStdout();
    const int result = file_list(path.c_str());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), sample_listing);
    EXPECT_EQ(result, 0);

    const run_result run = animlist({path});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, sample_listing);
    EXPECT_EQ(run.err, "");
}

TEST(AnimlistWalk, ChecksNothingButTheFraming)
{
    // Any first 8 bytes, a wrong CRC, chunks after MEND: all listed alike.
    const bytes png_signature = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    const bytes file = cat({png_signature, chunk("IHDR", ihdr_data(2, 3, 2)), chunk_bad_crc("IDAT", bytes(9)),
                            chunk("IEND", {}), chunk("MEND", {}), chunk("zzzz", {1, 2})});
    scratch_dir dir;
    const std::string path = dir.file("odd.png");
    write_file(path, file);
    const run_result run = animlist({path});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out,
              "IHDR    13 width:2 height:3 depth:8 color_type:2 compression:0 filter:0 interlace:0\n"
              "IDAT     9\n"
              "IEND     0\n"
              "MEND     0\n"
              "zzzz     2\n");
    EXPECT_EQ(run.err, "");
}

TEST(AnimlistWalk, SignatureAloneListsNothing)
{
    scratch_dir dir;
    const std::string path = dir.file("empty.mng");
    // A file that ends right after its 8 signature bytes ends on a chunk boundary, so this is
    // success, unlike the 5-byte file in the failure table.
    write_file(path, signature());
    const run_result run = animlist({path});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
}

TEST(AnimlistWalk, FailuresKeepEarlierLinesThenOneErrorLine)
{
    const bytes good = cat({signature(), chunk("MHDR", mhdr_data(1, 1)), chunk("MEND", {})});
    const std::string good_lines = "MHDR    28 width:1 height:1 tick:30 simplicity:00000041h\nMEND     0\n";
    // The length claims 100 data bytes but 20 follow. The whole file is 76 bytes, so a buffer of
    // the claimed size would break the allocation limit checked below.
    const bytes past_end = cat({signature(), chunk("MHDR", mhdr_data(1, 1)), be32(100), {'I', 'D', 'A', 'T'},
                                bytes(20)});
    // Nearly 4 GiB claimed with 8 bytes behind it; taken as a signed 32-bit number the length
    // would be -16.
    const bytes huge_length = cat({signature(), be32(0xFFFFFFF0u), {'I', 'D', 'A', 'T'}, bytes(8)});
    const bytes half_chunk = cat({signature(), chunk("MHDR", mhdr_data(1, 1)), be32(0)});

    // A line appears once the chunk's data is complete, even if its CRC is not. Cutting 2 bytes
    // from the good file hits the CRC of MEND, so both lines stay. Cutting 20 removes the 12 bytes
    // of MEND, the 4 of the MHDR's CRC and 4 of its 28 data bytes, so no line is left.
    struct {
        const char* what;
        bytes file;
        std::string out;
    } cases[] = {
        {"shorter than the signature", bytes(5, 0x8A), ""},
        {"trailing bytes", cat({good, {1, 2, 3}}), good_lines},
        {"a length field without its type", half_chunk, "MHDR    28 width:1 height:1 tick:30 simplicity:00000041h\n"},
        {"a length past the end", past_end, "MHDR    28 width:1 height:1 tick:30 simplicity:00000041h\n"},
        {"a huge corrupt length", huge_length, ""},
        {"cut inside the last CRC", bytes(good.begin(), good.end() - 2), good_lines},
        {"cut inside the last data", bytes(good.begin(), good.end() - 20), ""},
    };
    scratch_dir dir;
    const std::string path = dir.file("bad.mng");
    for (const auto& c : cases) {
        write_file(path, c.file);
        testing::internal::CaptureStdout();
        // Reset directly before the walk and read directly after it, so that array allocations by
        // the test's own setup and checks stay out of the figure.
        largest_array = 0;
        const int result = file_list(path.c_str());
        const std::size_t largest = largest_array;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.out) << c.what;
        EXPECT_EQ(result, -1) << c.what;
        // The file size is the limit for every case; the strictest is the 5-byte file, where even
        // an 8-byte array for the signature would fail.
        EXPECT_LE(largest, c.file.size()) << c.what;

        const run_result run = animlist({path});
        // The function's -1 becomes exit status 1, and the program adds the error line on stderr
        // while the earlier lines remain on stdout.
        EXPECT_EQ(run.status, 1) << c.what;
        EXPECT_EQ(run.out, c.out) << c.what;
        EXPECT_EQ(run.err, "Error reading " + path + "\n") << c.what;
    }
}

TEST(AnimlistWalk, UnreadableNamesReportTheNameAsTyped)
{
    scratch_dir dir;
    // Both names hold parts that path clean-up would remove ("such/.." and "/./"), so the error
    // line matches only if the name is passed through untouched.
    const std::string missing = dir.file("no/such/../file.mng");
    const std::string folder = dir.path().string() + "/./";
    for (const std::string& name : {missing, folder}) {
        EXPECT_EQ(file_list(name.c_str()), -1) << name;
        const run_result run = animlist({name});
        EXPECT_EQ(run.status, 1) << name;
        EXPECT_EQ(run.out, "") << name;
        EXPECT_EQ(run.err, "Error reading " + name + "\n") << name;
    }
}

TEST(AnimlistCommandLine, NeedsExactlyOneArgument)
{
    scratch_dir dir;
    const std::string path = dir.file("sample.mng");
    write_file(path, sample_file());
    // The file given twice is a valid one, so the refusal can come from nothing but the number of
    // arguments.
    for (const auto& args : {std::vector<std::string>{}, std::vector<std::string>{path, path}}) {
        const run_result run = animlist(args);
        EXPECT_EQ(run.status, 1) << args.size();
        EXPECT_EQ(run.out, "") << args.size();
        EXPECT_EQ(run.err, "Syntax: animlist FILE\n") << args.size();
    }
}

TEST(AnimlistCorpus, ListsEveryChunkOfARealFile)
{
    const std::string path = std::string(CORPUS_DIR) + "/cellauto_pal.mng";
    if (!std::filesystem::exists(path))
        GTEST_SKIP() << "corpus file " << path << " is missing";
    const bytes file = read_file(path);
    const run_result run = animlist({path});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    // One line per chunk, each line starting with that chunk's type.
    const std::vector<parsed_chunk> chunks = parse_chunks(file);
    size_t start = 0, count = 0;
    for (const auto& c : chunks) {
        // Stops the test when the output has fewer lines than the file has chunks, before substr
        // is given a position past the end.
        ASSERT_LT(start, run.out.size());
        EXPECT_EQ(run.out.substr(start, 4), c.type);
        // If the newline is missing, find returns npos and adding 1 wraps start to 0, so the final
        // comparison with the output size fails.
        start = run.out.find('\n', start) + 1;
        ++count;
    }
    // Ending exactly at the end of the output shows that no further lines follow the last chunk's.
    EXPECT_EQ(start, run.out.size());
    // Without this, a parse that found no chunks would pass together with an empty listing.
    EXPECT_GT(count, 2u);
}
