/*
 * Runs the program once per thread count in turn, keeping the first output in memory as the
 * reference the later files are compared with.
 */
#include "tests/support/thread_outputs.h"

#include <gtest/gtest.h>

#include "tests/support/process.h"

namespace mngtest {

std::vector<uint8_t> output_on_thread_counts(const scratch_dir& dir, const std::string& in,
                                             const std::vector<std::string>& options,
                                             const std::vector<std::string>& threads)
{
    std::vector<uint8_t> first;
    for (const std::string& n : threads) {
        const std::string out = dir.file("out" + n + ".mng");
        std::vector<std::string> argv = {ANIMPRESS_BIN};
        argv.insert(argv.end(), options.begin(), options.end());
        argv.insert(argv.end(), {"-j", n, in, out});
        const run_result r = run_program(argv);
        if (r.status != 0) {
            ADD_FAILURE() << "-j " << n << ": " << r.err;
            // Drops the reference too, so a caller gets no output from a partly failed set.
            return {};
        }
        // A mismatch is recorded without stopping, so the remaining counts still run.
        if (first.empty())
            first = read_file(out);
        else
            EXPECT_TRUE(read_file(out) == first) << "output differs from -j " << threads.front();
    }
    return first;
}

}  // namespace mngtest
