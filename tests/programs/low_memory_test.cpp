// Running out of memory on any thread ends animpress with its one line, exit
// status 1 and nothing left in the output's folder: never with a signal. The
// real program runs under an address-space limit (RLIMIT_AS) at limits from
// just above what it needs to start to what it needs to finish, on several
// threads with -z, whose image searches run on the worker pool's threads and
// keep caches of their own there. glibc aborts a process whose thread_local
// destructor it cannot register, and an exception out of a thread's function
// ends it too; both showed here as exit 134 in some of the runs.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/address_limit.h"
#include "tests/support/mng_builder.h"
#include "tests/support/process.h"

using namespace mngtest;

namespace {

constexpr uint64_t mib = uint64_t(1) << 20;

// The lowest limit, to a MiB, between lo (fails) and hi (passes) at which
// `passes` holds; runs that vary from one to the next make it a rough figure,
// which is all the spread of limits below needs.
template <typename Passes>
uint64_t lowest_passing(uint64_t lo, uint64_t hi, const Passes& passes)
{
    while (hi - lo > mib) {
        const uint64_t mid = lo + (hi - lo) / 2;
        if (passes(mid))
            hi = mid;
        else
            lo = mid;
    }
    return hi;
}

// 6 frames of 64 x 48 RGB: a square moving over a pattern with some noise,
// so that -z has boxes of every size to search and zopfli work for them.
bytes fixture()
{
    std::vector<test_frame> frames;
    uint32_t seed = 12345;
    for (uint32_t n = 0; n < 6; ++n) {
        test_frame f;
        f.width = 64;
        f.height = 48;
        f.pixels.resize(size_t(f.width) * f.height * 3);
        for (uint32_t y = 0; y < f.height; ++y)
            for (uint32_t x = 0; x < f.width; ++x) {
                uint8_t* p = &f.pixels[(size_t(y) * f.width + x) * 3];
                const bool square = x >= 4 + 5 * n && x < 20 + 5 * n && y >= 8 + 2 * n && y < 24 + 2 * n;
                seed = seed * 1103515245u + 12345u;
                const uint8_t noise = (y % 8 == n % 8) ? uint8_t(seed >> 24) : 0;
                p[0] = square ? 250 : uint8_t(x * 3 + noise);
                p[1] = square ? 40 : uint8_t(y * 4);
                p[2] = square ? 90 : uint8_t((x ^ y) + noise);
            }
        frames.push_back(std::move(f));
    }
    return mng_file(frames);
}

std::vector<std::string> leftovers(const std::filesystem::path& dir)
{
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (name.rfind(".animpress-", 0) == 0)
            names.push_back(name);
    }
    return names;
}

TEST(LowMemory, EveryLimitEndsInTheOutputOrTheOneLine)
{
    if (sanitizer_shadow)
        GTEST_SKIP() << "AddressSanitizer and ThreadSanitizer reserve terabytes of address space at start, so "
                        "the program cannot run under RLIMIT_AS";
    scratch_dir dir;
    const std::string in = dir.file("in.mng");
    const std::string out = dir.file("out.mng");
    write_file(in, fixture());
    const std::vector<std::string> convert{ANIMPRESS_BIN, "-z", "-j", "8", in, out};

    // What the run writes with all the memory it wants: a run under a limit
    // that succeeds writes the same bytes (the output does not depend on the
    // threads' timing).
    const run_result free_run = run_program(convert);
    ASSERT_EQ(free_run.status, 0) << free_run.err;
    const bytes expected = read_file(out);
    std::filesystem::remove(out);

    const uint64_t top = uint64_t(4) << 30;
    const uint64_t start = lowest_passing(mib, top, [&](uint64_t limit) {
        const run_result r = run_with_address_limit({ANIMPRESS_BIN}, limit);
        return r.status == 1 && r.err.rfind("animpress v", 0) == 0;
    });
    const uint64_t finish = lowest_passing(start, top, [&](uint64_t limit) {
        const bool passed = run_with_address_limit(convert, limit).status == 0;
        std::filesystem::remove(out);
        return passed;
    });
    ASSERT_LT(start, finish);

    const std::string low_memory = "Low memory\nError converting " + in + " in " + out + "\n";
    // Each run meets the shortage at another point of its work; the aborts
    // came in a few runs of a hundred, so the spread is fine.
    constexpr int steps = 60;
    int failed_runs = 0;
    int finished_runs = 0;
    for (int k = 1; k <= steps; ++k) {
        // From just above the start to the finish; then twice the finish,
        // where the run passes even when its threads happen to need more
        // than they did while the finish was found.
        const uint64_t limit = k == steps ? 2 * finish : start + (finish - start) * uint64_t(k) / (steps - 1);
        const run_result r = run_with_address_limit(convert, limit);
        const std::string at = "at a limit of " + std::to_string(limit / 1024) + " KiB";
        EXPECT_EQ(r.signal, 0) << at << ": ended by signal " << r.signal << ", " << r.err;
        if (r.status == 0) {
            ++finished_runs;
            EXPECT_EQ(r.err, "") << at;
            EXPECT_TRUE(read_file(out) == expected) << at << ": the output differs from the run without a limit";
        } else {
            ++failed_runs;
            EXPECT_EQ(r.status, 1) << at;
            EXPECT_EQ(r.err, low_memory) << at;
            EXPECT_FALSE(std::filesystem::exists(out)) << at;
        }
        EXPECT_EQ(leftovers(dir.path()), std::vector<std::string>{}) << at;
        std::filesystem::remove(out);
    }
    // The spread reached both ends: runs that ran out, and the one at the finish.
    EXPECT_GT(failed_runs, 0);
    EXPECT_GT(finished_runs, 0);
}

}  // namespace
